// zektool session and zektool results show: the steward's clock on a real profile, and the
// results reader as an outside tool uses it.
#include <sys/stat.h>

#include <string>

#include "tests/tools/tool_run.h"

namespace {

class SessionTool : public ToolRunTest {
protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    ASSERT_EQ(Tool("profile new P ."), 0) << err;
  }
  int Session(const std::string &words) { return Tool("session P/P.PLR " + words); }
};

TEST_F(SessionTool, AQuickRaceCountsDownFromTheFirstFrame) {
  ASSERT_EQ(Session("--force 'Settings Type=2' --force 'Grid Walkthrough=0' --force 'Race Start Hour=14' --until 12"),
            0)
      << err;
  EXPECT_EQ(out,
            "0.000 timeofday 50400\n0.000 phase 4\n0.000 lights 0\n0.000 pitexit 2\n3.000 lights 1\n4.000 lights 2\n"
            "5.000 lights 3\n6.000 lights 4\n7.000 lights 5\n8.000 phase 5\n8.000 lights 6\n");
}

TEST_F(SessionTool, ReconnaissanceOpensThePitsAndTheWalkthroughFollows) {
  const std::string recon =
      "--force 'Settings Type=2' --force Reconnaissance=1 --force 'Recon Pit Open=600' --force 'Recon Pit Closed=150' ";
  ASSERT_EQ(Session(recon + "--force 'Grid Walkthrough=0' --until 800"), 0) << err;
  for (const char *line : {"30.000 phase 1\n30.000 pitexit 1\n", "30.100 lights 5\n540.100 lights 4\n600.100 lights 3\n",
                           "630.100 pitexit 2\n660.100 lights 2\n720.100 lights 1\n780.000 phase 4\n",
                           "783.000 lights 1\n", "788.000 phase 5\n788.000 lights 6\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  ASSERT_EQ(Session(recon + "--force 'Grid Walkthrough=1' --until 800"), 0) << err;
  // No walkthrough presentation runs: the countdown goes 1.5 s into the grid phase.
  for (const char *line : {"780.000 phase 2\n781.600 phase 4\n", "784.600 lights 1\n", "789.600 phase 5\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST_F(SessionTool, PracticeAndBadCommandLines) {
  ASSERT_EQ(Session("--kind Practice1 --step 1"), 0) << err;
  EXPECT_EQ(out,
            "0.000 timeofday 32400\n0.000 phase 0\n0.000 lights 6\n0.000 pitexit 2\n30.000 phase 5\n"
            "30.000 pitexit 1\n3630.000 phase 8\n3630.000 pitexit 2\n");
  EXPECT_EQ(Session("--kind Sprint"), 1);
  EXPECT_NE(err.find("Sprint"), std::string::npos);
  EXPECT_EQ(Session("--force NoSuchSetting=1"), 1);
  EXPECT_EQ(Session("--force 'Race Laps'"), 1);
  EXPECT_EQ(Session("--step 0"), 1);
  EXPECT_EQ(Tool("session absent.PLR"), 1);
  EXPECT_FALSE(Exists("UserData"));  // a dry run writes no results file
}

class ResultsTool : public ToolRunTest {
protected:
  static std::string Head() { return std::string("//[[qZa1.000fZEK_DATA_FILE_v1.") + std::string(12, '\0') + "]]\n"; }
};

TEST_F(ResultsTool, ListsEveryCarAndNamesTheFirstBrokenLine) {
  const std::string body =
      "[Header]\nGame=ZEK Q9 Dozazevir\nVersion=1.000\n\n[Race]\nTrack Length=4321.5000\n\n"
      "[Slot000]\nDriver=Ann Driver\nVehicleNumber=7\nLaps=3\nLap=(0, -1.000, 1:30.000)\nLap=(1, 98.000, 1:30.000)\n"
      "BestLap=1:30.000\nRaceTime=0:04:30.000\n\n"
      "[Slot002]\nDriver=Cy Pilot\nVehicleNumber=31\nLaps=1\nLapDistanceTravelled=50.0\nRaceTime=DNF\nReason=6\n\n"
      "[Slot004]\nDriver=Di\nVehicleNumber=4\nLaps=5\nRaceTime=DQ\n\n"
      "[Slot005]\nDriver=Ed\nVehicleNumber=5\nLaps=3\nLapDistanceTravelled=2000.0\nRaceTime=DNF\nReason=0\n\n"
      "[Slot006]\nDriver=Flo\nVehicleNumber=6\nLaps=1\nLapDistanceTravelled=900.0\nRaceTime=DNF\nReason=9\n\n"
      "[Slot007]\nDriver=Gus\nVehicleNumber=8\nLaps=3\nRaceTime=0:04:20.500\n\n[END]\n";
  Write("r.txt", Head() + body);
  ASSERT_EQ(Tool("results show r.txt"), 0) << err;
  // A row naming the columns, then the cars in slot order as the file has it; the last column
  // is the finishing place: laps, then a finish before none, the earlier finish, the longer way
  // into the lap; the disqualified car last.
  EXPECT_EQ(out,
            "slot\tdriver\tnumber\tlaps\tbest lap\tresult\tlap lines\tplace\n"
            "0\tAnn Driver\t7\t3\t1:30.000\t0:04:30.000\t2\t2\n"
            "2\tCy Pilot\t31\t1\t-\tDNF (6)\t0\t5\n"
            "4\tDi\t4\t5\t-\tDQ\t0\t6\n"
            "5\tEd\t5\t3\t-\tDNF (0)\t0\t3\n"
            "6\tFlo\t6\t1\t-\tDNF (9)\t0\t4\n"
            "7\tGus\t8\t3\t-\t0:04:20.500\t0\t1\n");
  Write("bad.txt", Head() + "[Header]\nGame=x\n[Slot001]\nLaps=3.5\n");
  EXPECT_EQ(Tool("results show bad.txt"), 1);
  EXPECT_NE(err.find("line 5: Laps=3.5"), std::string::npos) << err;
  Write("tail.txt", Head() + body + "Driver=late\n");
  EXPECT_EQ(Tool("results show tail.txt"), 1);
  EXPECT_NE(err.find("Driver=late"), std::string::npos) << err;
  Write("plain.txt", body);
  EXPECT_EQ(Tool("results show plain.txt"), 1);
  EXPECT_NE(err.find("line 1: [Header]"), std::string::npos) << err;
  EXPECT_EQ(Tool("results show absent.txt"), 1);
  EXPECT_EQ(Tool("results list r.txt"), 1);
}

// A file cut short lists only some cars: it is refused, naming its last line, and a FIFO in a
// file's place is refused at once instead of waiting for a writer.
TEST_F(ResultsTool, ACutFileOrAFifoIsRefused) {
  const std::string body =
      "[Header]\nGame=ZEK Q9 Dozazevir\n\n[Race]\nTrack Length=4321.5000\n\n"
      "[Slot000]\nDriver=Ann Driver\nVehicleNumber=7\nLaps=3\nRaceTime=0:04:30.000\n\n"
      "[Slot002]\nDriver=Cy Pilot\nVehicleNumber=31\nLaps=1\nRaceTime=DNF\nReason=6\n\n[END]\n";
  Write("header.txt", Head() + body.substr(0, body.find("[Slot000]")));
  EXPECT_EQ(Tool("results show header.txt"), 1);
  EXPECT_NE(err.find("line 6: Track Length=4321.5000: the file ends here"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  Write("cut.txt", Head() + body.substr(0, body.find("Laps=1")));
  EXPECT_EQ(Tool("results show cut.txt"), 1);
  EXPECT_NE(err.find("line 16: VehicleNumber=31: the file ends here"), std::string::npos) << err;
  Write("2026_01_02_03_04_05_Live_Race.txt", Head() + body.substr(0, body.find("[END]")));
  EXPECT_EQ(Tool("results show 2026_01_02_03_04_05_Live_Race.txt"), 0) << err;  // a live file has no end marker
  ASSERT_EQ(mkfifo(P("pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(Tool("results show pipe.txt"), 1);
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

}  // namespace
