// The sample's official game database names its picture, and the UI archive the sample ships
// holds a picture of that name for the front end to draw.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"

namespace {

TEST(GameIconSample, OfficialDatabaseNamesAPictureOfTheArchive) {
  std::ifstream gdb(std::string(ZEK_DATA_DIR) + "/GameData/SIM_OFFICIAL.gdb");
  ASSERT_TRUE(gdb.good());
  std::string line, icon;
  while (std::getline(gdb, line))
    if (line.rfind("GameIcon = ", 0) == 0) icon = line.substr(11);
  ASSERT_FALSE(icon.empty()) << "no GameIcon in the official database";
  MasFile *archive = nullptr;
  ASSERT_EQ(Engine::OpenMasFile(&archive, (std::string(ZEK_DATA_DIR) + "/UIData/UIASSETS.ZEK").c_str(), false), 0);
  bool found = false;
  for (int i = 0; i < archive->EntryCount(); i++) found = found || icon == archive->GetEntry(i)->name;
  Engine::CloseMasFile(archive, false);
  EXPECT_TRUE(found) << icon;
}

}  // namespace
