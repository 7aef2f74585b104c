// Runs "zektool sp" on description files, plain and enciphered, in a scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class SpTool : public ::testing::Test {
protected:
  std::string folder;

  void SetUp() override {
    char pattern[] = "/tmp/zek_sptoolXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  int Tool(const std::string &words, std::string *out = nullptr) {
    std::string cmd = "cd '" + folder + "' && '" ZEKTOOL_PATH "' " + words + " >stdout.txt 2>stderr.txt";
    const int status = system(cmd.c_str());
    if (out) *out = Read("stdout.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string &name) {
    std::string text;
    FILE *f = fopen((folder + "/" + name).c_str(), "rb");
    if (!f) return "<none>";
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
    return text;
  }
  void Write(const std::string &name, const std::string &text) {
    FILE *f = fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  static std::string Fixture(const char *name) { return std::string("'") + ZEK_FIXTURES "/rigidbody/" + name + "'"; }
};

const char kCar40[] = "bodies 9\njoints 4\nhinges 4\nbars 20\nrows 40\nsolver 40-row pattern\n";
const char kCar34[] = "bodies 8\njoints 5\nhinges 4\nbars 11\nrows 34\nsolver 34-row pattern\n";

}  // namespace

TEST_F(SpTool, ReportsCountsAndTheChosenSolver) {
  std::string out;
  ASSERT_EQ(Tool("sp " + Fixture("car40.sp"), &out), 0) << Read("stderr.txt");
  EXPECT_EQ(out, kCar40);
  ASSERT_EQ(Tool("sp " + Fixture("car34.sp"), &out), 0);
  EXPECT_EQ(out, kCar34);
  Write("pendulum.sp",
        "[BODY]\nname=pivot mass=1000.0\n\n[BODY]\nname=bob pos=(1.0,0.0,0.0)\n\n"
        "[BAR]\nname=rod posbody=bob negbody=pivot pos=bob neg=(0.0,0.0,0.0)\n");
  ASSERT_EQ(Tool("sp pendulum.sp", &out), 0) << Read("stderr.txt");
  EXPECT_EQ(out, "bodies 2\njoints 0\nhinges 0\nbars 1\nrows 1\nsolver general\n");
  EXPECT_EQ(Read("pmodel_error.txt"), "<none>");
}

TEST_F(SpTool, ReadsEncipheredFilesWithTheDefaultOrGivenKey) {
  std::string out;
  ASSERT_EQ(Tool("cipher encode " + Fixture("car40.sp") + " default.sp"), 0) << Read("stderr.txt");
  ASSERT_EQ(Tool("sp default.sp", &out), 0) << Read("stderr.txt");
  EXPECT_EQ(out, kCar40);
  ASSERT_EQ(Tool("cipher encode --key 0x1234 " + Fixture("car34.sp") + " keyed.sp"), 0);
  ASSERT_EQ(Tool("sp --key 4660 keyed.sp", &out), 0) << Read("stderr.txt");
  EXPECT_EQ(out, kCar34);
  // Without its key the file is read as plain text and holds no section.
  ASSERT_EQ(Tool("sp keyed.sp", &out), Tool("sp keyed.sp"));
  EXPECT_EQ(out.find("rows 34"), std::string::npos);
}

TEST_F(SpTool, RefusalsExitWithTheErrorLogMessage) {
  Write("bad.sp", "[BODY]\nname=body\n\n[JOINT]\nposbody=body negbody=wheel\n\n[BODY]\nname=wheel\n");
  EXPECT_EQ(Tool("sp bad.sp"), 1);
  EXPECT_EQ(Read("pmodel_error.txt"), "Invalid body name \"WHEEL\" in hinge or joint\n");
  EXPECT_EQ(Read("stderr.txt"), "zektool: bad.sp: Invalid body name \"WHEEL\" in hinge or joint\n");
  EXPECT_EQ(Read("stdout.txt"), "");

  EXPECT_EQ(Tool("sp missing.sp"), 1);
  EXPECT_EQ(Read("stderr.txt"), "zektool: missing.sp: Could not open missing.sp\n");

  EXPECT_NE(Tool("sp"), 0);
  EXPECT_NE(Tool("sp --key"), 0);
  EXPECT_NE(Tool("sp --key twelve bad.sp"), 0);
  EXPECT_NE(Tool("sp a.sp b.sp"), 0);
}
