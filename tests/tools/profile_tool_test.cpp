#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "plrfile.h"

using namespace ktrn;
namespace fs = std::filesystem;

namespace {

std::string TempFolder() {
  char pattern[] = "/tmp/zek_ptoolXXXXXX";
  return std::string(mkdtemp(pattern)) + "/";
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs zektool with the arguments; standard output goes to outFile. The exit code.
int RunTool(const std::string &args, const std::string &outFile) {
  std::string command = std::string(ZEKTOOL_PATH) + " " + args + " >" + outFile + " 2>/dev/null";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The tool's new profile is the file Create makes in the program, and the folder holds nothing
// else.
TEST(ProfileTool, NewMakesWhatCreateMakes) {
  std::string toolFolder = TempFolder(), ownFolder = TempFolder();
  ASSERT_EQ(RunTool("profile new Ann " + toolFolder, toolFolder + "out.txt"), 0);
  std::string made = toolFolder + "Ann\\Ann.PLR";
  if (!fs::exists(made)) made = toolFolder + "Ann/Ann.PLR";
  ASSERT_TRUE(fs::exists(made));
  int entries = 0;
  for (auto &e : fs::directory_iterator(fs::path(made).parent_path())) entries += e.path() != made ? 1 : 0;
  EXPECT_EQ(entries, 0);

  auto p = std::make_unique<PlayerFile>();
  p->saveFolder.Assign(ownFolder.c_str());
  ASSERT_EQ(p->Create("Ann"), 0);
  std::string own = p->GetPath();
  for (char &c : own)
    if (c == '\\') c = '/';
  std::string text = ReadAll(made);
  EXPECT_TRUE(text == ReadAll(own)) << "the tool's profile differs from Create's";
  EXPECT_NE(text.find("Basic Controls=\"1\"\n"), std::string::npos);
  EXPECT_NE(text.find("Control - Change View=\"(0, 42)\"\n"), std::string::npos);

  EXPECT_NE(RunTool("profile new ../Escape " + toolFolder, toolFolder + "out2.txt"), 0);
  EXPECT_FALSE(fs::exists(toolFolder + "../Escape"));
}

// "check" prints what a save of the loaded profile writes.
TEST(ProfileTool, CheckPrintsWhatASaveWrites) {
  std::string folder = TempFolder();
  std::string fixture = std::string(ZEK_FIXTURES) + "/profile/edited.PLR";
  ASSERT_EQ(RunTool("profile check " + fixture, folder + "out.txt"), 0);
  std::string printed = ReadAll(folder + "out.txt");

  auto p = std::make_unique<PlayerFile>();
  snprintf(p->path, sizeof p->path, "%s", fixture.c_str());
  ASSERT_EQ(p->Load(1), 0);
  ASSERT_TRUE(p->WriteProfileFile((folder + "own.PLR").c_str()));
  EXPECT_TRUE(printed == ReadAll(folder + "own.PLR")) << "check differs from a save";

  EXPECT_EQ(printed.rfind("//[[qZa1.000f", 0), 0u);
  for (const char *line : {"Race Start Hour=\"23\"\n", "QUICK Opponents=\"15\"\n", "CURNT Opponents=\"15\"\n",
                           "Car Filter Index=\"-1\"\n", "Client Port Start=\"4464\" // ", "Online Server=\"lobby\"\n",
                           "Difficulty Type=\"2\"\n", "Time Scale Factor=\"2.00000\"", "Speed Units=\"1\"",
                           "Vehicle Scrubbing VolMult=\"0.0005000000\"\n", "Control - Brake=\"(0, 47)\"\n",
                           "Control - Look Left=\"(0, 89)\"\n", "Driver Name=\"Test Driver\"\n", "Race Session=\"6\""})
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  EXPECT_EQ(printed.find("Mystery"), std::string::npos);

  EXPECT_NE(RunTool("profile check " + folder + "absent.PLR", folder + "out2.txt"), 0);
}
