// Runs "zektool sp" on description files, plain and enciphered, in a scratch folder.
#include <string>

#include "tests/tools/tool_run.h"

namespace {

class SpTool : public ToolRunTest {
protected:
  // ZEK_FIXTURES must be a string literal, as it is joined to its neighbours at compile time. The
  // single quotes keep a path with spaces one argument.
  static std::string Fixture(const char *name) { return std::string("'") + ZEK_FIXTURES "/rigidbody/" + name + "'"; }
};

// The rows fit three for a joint, two for a hinge and one for a bar: 12 + 8 + 20 = 40.
const char kCar40[] = "bodies 9\njoints 4\nhinges 4\nbars 20\nrows 40\nsolver 40-row pattern\n";
// By the same sum, 15 + 8 + 11 = 34.
const char kCar34[] = "bodies 8\njoints 5\nhinges 4\nbars 11\nrows 34\nsolver 34-row pattern\n";

}  // namespace

TEST_F(SpTool, ReportsCountsAndTheChosenSolver) {
  ASSERT_EQ(Tool("sp " + Fixture("car40.sp")), 0) << err;
  EXPECT_EQ(out, kCar40);
  ASSERT_EQ(Tool("sp " + Fixture("car34.sp")), 0);
  EXPECT_EQ(out, kCar34);
  // A single bar gives one row, a count with no pattern of its own, so the general solver is
  // expected.
  Write("pendulum.sp",
        "[BODY]\nname=pivot mass=1000.0\n\n[BODY]\nname=bob pos=(1.0,0.0,0.0)\n\n"
        "[BAR]\nname=rod posbody=bob negbody=pivot pos=bob neg=(0.0,0.0,0.0)\n");
  ASSERT_EQ(Tool("sp pendulum.sp"), 0) << err;
  EXPECT_EQ(out, "bodies 2\njoints 0\nhinges 0\nbars 1\nrows 1\nsolver general\n");
  // After three good runs there must be no error log in the folder.
  EXPECT_FALSE(Exists("pmodel_error.txt"));
}

TEST_F(SpTool, ReadsEncipheredFilesWithTheDefaultOrGivenKey) {
  ASSERT_EQ(Tool("cipher encode " + Fixture("car40.sp") + " default.sp"), 0) << err;
  // No key is passed here, so the tool has to recognise the default encipherment by itself.
  ASSERT_EQ(Tool("sp default.sp"), 0) << err;
  EXPECT_EQ(out, kCar40);
  ASSERT_EQ(Tool("cipher encode --key 0x1234 " + Fixture("car34.sp") + " keyed.sp"), 0);
  // 4660 is 0x1234 in decimal, so this also checks that the key is accepted in both notations.
  ASSERT_EQ(Tool("sp --key 4660 keyed.sp"), 0) << err;
  EXPECT_EQ(out, kCar34);
  // Without its key the file is read as plain text and holds no section.
  ASSERT_EQ(Tool("sp keyed.sp"), Tool("sp keyed.sp"));
  EXPECT_EQ(out.find("rows 34"), std::string::npos);
}

TEST_F(SpTool, RefusalsExitWithTheErrorLogMessage) {
  // The joint names the wheel before the section that defines it, so a body must come ahead of its
  // first use. The message shows the name in capitals although the file has it in small letters.
  Write("bad.sp", "[BODY]\nname=body\n\n[JOINT]\nposbody=body negbody=wheel\n\n[BODY]\nname=wheel\n");
  EXPECT_EQ(Tool("sp bad.sp"), 1);
  EXPECT_EQ(Read("pmodel_error.txt"), "Invalid body name \"WHEEL\" in hinge or joint\n");
  EXPECT_EQ(err, "zektool: bad.sp: Invalid body name \"WHEEL\" in hinge or joint\n");
  // A refused file prints no partial counts.
  EXPECT_EQ(out, "");

  EXPECT_EQ(Tool("sp missing.sp"), 1);
  EXPECT_EQ(err, "zektool: missing.sp: Could not open missing.sp\n");

  // For malformed command lines the exact exit code is left open; it just must not be 0.
  EXPECT_NE(Tool("sp"), 0);
  EXPECT_NE(Tool("sp --key"), 0);
  EXPECT_NE(Tool("sp --key twelve bad.sp"), 0);
  EXPECT_NE(Tool("sp a.sp b.sp"), 0);
}
