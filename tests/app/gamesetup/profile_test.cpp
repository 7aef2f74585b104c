#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "tests/test_files.h"

using namespace ktrn;

namespace {

std::string ProfileTempFolder() { return MakeScratchFolderRemovedAtExit("zek_plr") + "/"; }

void WriteText(const std::string &path, const std::string &text) { ASSERT_TRUE(WriteFileText(path, text)); }

// The setting lines of a profile file: everything after the header and the comment block.
std::vector<std::string> KeysOf(const std::string &text) {
  std::vector<std::string> keys;
  std::stringstream ss(text.substr(text.find("]]\n") + 3));
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    keys.push_back(line.substr(0, line.find('=')));
  }
  return keys;
}

size_t IndexOf(const std::vector<std::string> &keys, const std::string &key, size_t from = 0) {
  for (size_t i = from; i < keys.size(); i++)
    if (keys[i] == key) return i;
  return std::string::npos;
}

std::unique_ptr<PlayerFile> NewProfile(const std::string &saveFolder) {
  auto p = std::make_unique<PlayerFile>();
  p->saveFolder.Assign(saveFolder.c_str());
  return p;
}

// Every numeric setting away from its default (where its range allows), every text and binding
// set to something of its own.
void Scramble(PlayerFile &p) {
  for (int n = 0; n < p.table.count; n++) {
    Setting *s = p.table.items[n];
    char text[32];
    switch (s->kind) {
      case SETTING_STRING:
        snprintf(text, sizeof text, "text %d", n);
        static_cast<StringSetting *>(s)->value.Assign(strcmp(s->key, "NA14") == 0 ? "0" : text);
        break;
      case SETTING_BOOL: {
        BoolSetting *b = static_cast<BoolSetting *>(s);
        b->Set(b->def ? 0 : 1);
        break;
      }
      case SETTING_INT: {
        IntSetting *i = static_cast<IntSetting *>(s);
        i->Set(i->max != i->def ? (int32_t)(i->max - ((int64_t)i->max - i->min) / 3) : i->min);
        break;
      }
      case SETTING_UINT: {
        UIntSetting *u = static_cast<UIntSetting *>(s);
        u->Set(u->min + 1);
        break;
      }
      case SETTING_SHORT: {
        ShortSetting *h = static_cast<ShortSetting *>(s);
        h->Set(h->max - 1);
        break;
      }
      case SETTING_FLOAT: {
        FloatSetting *f = static_cast<FloatSetting *>(s);
        float span = f->max - f->min;
        f->Set(span > 0 && span < 1e6f ? f->min + span * 0.25f : f->def + 1.5f);
        break;
      }
      case SETTING_POINT: static_cast<PointSetting *>(s)->Bind(1, 1000 + n); break;
    }
  }
  p.ComputeDrivingAids();
  p.SetGameType(p.settingsType.value);
}

}  // namespace

TEST(PlayerFile, FreshProfileWritesTheSchemaInOrder) {
  std::string folder = ProfileTempFolder();
  auto p = NewProfile(folder);
  std::string file = folder + "fresh.PLR";
  ASSERT_TRUE(p->WriteProfileFile(file.c_str()));
  std::string text = ReadFileText(file);
  std::vector<std::string> keys = KeysOf(text);

  EXPECT_NE(text.find("//*  ZEK VX Player File                                           *\n"), std::string::npos);
  EXPECT_NE(text.find("]]\n//*****************************************************************\n//*    "),
            std::string::npos);
  EXPECT_NE(text.find("*\n\n[ TRACK ]\nTrack File=\"\"\n"), std::string::npos);
  EXPECT_EQ(keys.size(), (size_t)p->table.count);
  EXPECT_EQ(keys.front(), "[ TRACK ]");
  EXPECT_EQ(keys.back(), "FFB Joy[02] Axis[07] Spring Coefficient Neg");

  static const char *tags[] = {"CURNT ", "PRACT ", "QUICK ", "FRACE ", "CHAMP ", "MULTI ", "RPLAY ", "TIMET ", "DSCHL "};
  size_t first = IndexOf(keys, "CURNT Opponents");
  for (int m = 0; m < 9; m++) EXPECT_EQ(keys[first + m], std::string(tags[m]) + "Opponents");
  EXPECT_EQ(keys[IndexOf(keys, "MULTI Weather") + 1], "TIMET Weather");
  EXPECT_EQ(keys[IndexOf(keys, "NA21") + 1], "RPLAY Weather");
  size_t na14Line = IndexOf(keys, "NA14");
  EXPECT_EQ(keys[na14Line + 1], "MoTeC LogFolder");
  EXPECT_EQ(keys[na14Line + 2], "NA14");
  EXPECT_EQ(keys[IndexOf(keys, "Axis [02, 07] Center") + 1], "Control - Accelerate");
  EXPECT_EQ(keys[IndexOf(keys, "Control - Neutral") + 1], "Control - Reverse Gear");
  EXPECT_EQ(keys[IndexOf(keys, "Control - Quick Chat #10") + 1], "FFB Device Type");
  size_t gameClass = IndexOf(keys, "Class Filter Index");
  EXPECT_LT(gameClass, IndexOf(keys, "[ Multiplayer Options ]"));
  EXPECT_GT(IndexOf(keys, "Class Filter Index", gameClass + 1), IndexOf(keys, "[ Multiplayer Options ]"));

  EXPECT_NE(text.find("Car Filter Index=\"-1\"\n"), std::string::npos);
  EXPECT_NE(text.find("Vehicle Scrubbing VolMult=\"0.0000610352\"\n"), std::string::npos);
  EXPECT_NE(text.find("Control - Brake=\"(0, 44)\"\n"), std::string::npos);
  EXPECT_NE(text.find("Online Server=\"SIM_SERVER.txt\"\n"), std::string::npos);
  EXPECT_NE(text.find("Pitcrew Push=\"1\" // When out of fuel"), std::string::npos);
  EXPECT_NE(text.find("TIMET Fuel Consumption Multiplier=\"0\"\n"), std::string::npos);
}

// Saved in registry order, read back from a file whose lines stand in reverse order: every
// value arrives, so the second profile writes the same file.
TEST(PlayerFile, ReverseOrderFileLoadsEveryValue) {
  std::string folder = ProfileTempFolder();
  auto a = NewProfile(folder);
  Scramble(*a);
  std::string written = folder + "a.PLR";
  ASSERT_TRUE(a->WriteProfileFile(written.c_str()));
  std::string text = ReadFileText(written);

  size_t bodyStart = text.find("]]\n") + 3;
  std::vector<std::string> lines;
  std::stringstream ss(text.substr(bodyStart));
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  std::vector<std::string> backwards(lines.rbegin(), lines.rend());
  // The lines of a key written twice keep their own order: the first line of a key belongs to
  // the first setting of it.
  for (const char *shared : {"NA14=", "Class Filter Index="}) {
    std::vector<std::string> own;
    for (const std::string &l : lines)
      if (l.rfind(shared, 0) == 0) own.push_back(l);
    size_t next = 0;
    for (std::string &l : backwards)
      if (l.rfind(shared, 0) == 0) l = own[next++];
  }
  std::string reversed = text.substr(0, bodyStart);
  for (const std::string &l : backwards) reversed += l + "\n";
  std::string reversedPath = folder + "r.PLR";
  WriteText(reversedPath, reversed);

  auto b = NewProfile(folder);
  snprintf(b->path, sizeof b->path, "%s", reversedPath.c_str());
  ASSERT_EQ(b->Load(1), 0);
  std::string again = folder + "b.PLR";
  ASSERT_TRUE(b->WriteProfileFile(again.c_str()));
  EXPECT_EQ(ReadFileText(again), text);
}

// Lines out of place (moved to either end, or swapped with a neighbour) still load every value,
// and the settings that share a key keep their own lines: the k-th setting of a key takes the
// k-th line of it, so the multiplayer "Class Filter Index" never takes the Game Options line
// however the lines of other keys moved.
TEST(PlayerFile, MovedLinesKeepSharedKeysApart) {
  std::string folder = ProfileTempFolder();
  auto a = NewProfile(folder);
  Scramble(*a);
  a->currentSetupName.value.Assign("setup");  // the string "NA14", unlike the int's "0"
  a->mpClassFilterIndex.Set(34);
  std::string written = folder + "a.PLR";
  ASSERT_TRUE(a->WriteProfileFile(written.c_str()));
  const std::string text = ReadFileText(written);
  const size_t bodyStart = text.find("]]\n") + 3;
  std::vector<std::string> lines;
  std::stringstream ss(text.substr(bodyStart));
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  auto lineOf = [&](const std::string &key, size_t from) {
    for (size_t i = from; i < lines.size(); i++)
      if (lines[i].rfind(key + "=", 0) == 0) return i;
    return lines.size();
  };
  const size_t na14 = lineOf("NA14", 0), gameClass = lineOf("Class Filter Index", 0);
  const size_t mpClass = lineOf("Class Filter Index", gameClass + 1);
  ASSERT_LT(mpClass, lines.size());

  struct Move {
    const char *what;
    size_t from, to;  // the line at from goes to to (the others close up)
    bool swap;
  };
  const Move moves[] = {{"the line after the game class filter to the end", gameClass + 1, lines.size() - 1, false},
                        {"the first setting line moved between the class filters", 2, mpClass - 1, false},
                        {"game class filter swapped with the next line", gameClass, gameClass + 1, true},
                        {"multiplayer class filter swapped with the line before", mpClass, mpClass - 1, true},
                        {"first NA14 swapped with the line before", na14, na14 - 1, true},
                        {"the line between the NA14 lines to the top", na14 + 1, 0, false},
                        {"last line to the top", lines.size() - 1, 0, false}};
  for (const Move &m : moves) {
    std::vector<std::string> moved = lines;
    if (m.swap) {
      std::swap(moved[m.from], moved[m.to]);
    } else {
      std::string line = moved[m.from];
      moved.erase(moved.begin() + long(m.from));
      moved.insert(moved.begin() + long(m.to), line);
    }
    std::string body = text.substr(0, bodyStart);
    for (const std::string &line : moved) body += line + "\n";
    const std::string movedPath = folder + "m.PLR";
    WriteText(movedPath, body);
    auto b = NewProfile(folder);
    snprintf(b->path, sizeof b->path, "%s", movedPath.c_str());
    ASSERT_EQ(b->Load(1), 0) << m.what;
    EXPECT_EQ(b->mpClassFilterIndex.value, 34) << m.what;
    EXPECT_EQ(b->gameClassFilterIndex.value, 1u) << m.what;
    EXPECT_STREQ(b->currentSetupName.Get(), "setup") << m.what;
    const std::string again = folder + "b.PLR";
    ASSERT_TRUE(b->WriteProfileFile(again.c_str()));
    EXPECT_TRUE(ReadFileText(again) == text) << m.what;
  }

  // Two lines of a key the profile has once: the first counts.
  WriteText(folder + "d.PLR", "Race Start Hour=\"5\"\nRace Start Hour=\"9\"\nClass Filter Index=\"1\"\n");
  auto c = NewProfile(folder);
  snprintf(c->path, sizeof c->path, "%s", (folder + "d.PLR").c_str());
  ASSERT_EQ(c->Load(1), 0);
  EXPECT_EQ(c->raceStartHour.value, 5);
  EXPECT_EQ(c->mpClassFilterIndex.value, 3) << "one line: the second setting of the key keeps its value";
}

TEST(PlayerFile, DuplicateNA14FirstLineGoesToTheString) {
  std::string folder = ProfileTempFolder();
  auto p = NewProfile(folder);
  std::string file = folder + "x.PLR";
  WriteText(file, "NA14=\"first\"\nMoTeC LogFolder=\"Logs\"\nNA14=\"second\"\n");
  snprintf(p->path, sizeof p->path, "%s", file.c_str());
  ASSERT_EQ(p->Load(1), 0);
  EXPECT_STREQ(p->currentSetupName.Get(), "first");
  EXPECT_STREQ(p->motecLogFolder.Get(), "Logs");
  EXPECT_EQ(p->unusedNA14Number.value, 0);

  WriteText(file, "NA14=\"7\"\nNA14=\"words\"\n");
  ASSERT_EQ(p->Load(1), 0);
  EXPECT_STREQ(p->currentSetupName.Get(), "7");
}

TEST(PlayerFile, LoadClampsAndKeepsWhatIsMissing) {
  std::string folder = ProfileTempFolder();
  auto p = NewProfile(folder);
  std::string file = folder + "x.PLR";
  WriteText(file,
            "Race Start Hour=\"30\"\n"
            "Difficulty Type=\"4\"\n"
            "Online Server=\"host//path\"\n"
            "Unknown Key=\"1\"\n"
            "Class Filter Index=\"9\"\n"
            "Control - Brake=\"(0, 47)\"\n"
            "Control - Look Left=\"(0, 47)\"\n"
            "Driver Name=\"\"\n");
  snprintf(p->path, sizeof p->path, "%s", file.c_str());
  p->driverName.value.Assign("kept?");
  ASSERT_EQ(p->Load(1), 0);
  EXPECT_EQ(p->raceStartHour.value, 23);
  EXPECT_EQ(p->difficultyType.value, 2);
  EXPECT_STREQ(p->onlineServer.Get(), "host");
  EXPECT_EQ(p->gameClassFilterIndex.value, 1u);
  EXPECT_EQ(p->mpClassFilterIndex.value, 3) << "one line of the key: the second setting keeps its value";
  EXPECT_STREQ(p->driverName.Get(), "");  // an empty string value is a value
  EXPECT_EQ(p->controls[1].y, 47);        // Brake keeps the key, Look Left loses it
  EXPECT_EQ(p->controls[20].y, 89);
  EXPECT_EQ(p->timeScaleFactor.value, 2.0f);  // absent: unchanged

  snprintf(p->path, sizeof p->path, "%s", (folder + "missing.PLR").c_str());
  p->raceStartHour.Set(5);
  EXPECT_EQ(p->Load(1), -1);
  EXPECT_EQ(p->raceStartHour.value, 5);
}

// "Pitcrew Detail" reads 0 (no crew script), 1 (the player's car) or 2 (every car) from a file.
TEST(PlayerFile, PitcrewDetailLoadsWithinNoneToFull) {
  const std::string folder = ProfileTempFolder();
  const struct {
    const char *text;
    int value;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 2}, {"-3", 0}};
  for (const auto &c : cases) {
    auto p = NewProfile(folder);
    const std::string file = folder + "pit.PLR";
    WriteText(file, std::string("Pitcrew Detail=\"") + c.text + "\"\n");
    snprintf(p->path, sizeof p->path, "%s", file.c_str());
    ASSERT_EQ(p->Load(1), 0);
    EXPECT_EQ(p->pitcrewDetail.value, c.value) << c.text;
  }
}

// "Veltrace ..." were the smoothing spring's settings under a second name: an older file that
// holds them loads as any other, the "Verrow ..." lines give the values, and the next save
// leaves the old names out.
TEST(PlayerFile, OldSmoothingNamesAreDroppedAtTheNextSave) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  auto p = NewProfile(folder);
  snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
  WriteText(folder + "P/P.PLR",
            "Verrow Threshold=\"0.2\"\n"
            "Veltrace Threshold=\"0.7\" // If latency is below this threshold, the spring is disabled\n"
            "Veltrace Min Constant=\"30.0\"\n"
            "Veltrace Max Constant=\"99.0\"\n"
            "Verrow Max Constant=\"150.0\"\n");
  EXPECT_EQ(p->FindSetting("Veltrace Threshold"), nullptr);
  ASSERT_EQ(p->Load(1), 0);
  EXPECT_FLOAT_EQ(p->verrowThreshold.value, 0.2f);
  EXPECT_FLOAT_EQ(p->verrowMinConstant.value, 25.0f);
  EXPECT_FLOAT_EQ(p->verrowMaxConstant.value, 150.0f);
  ASSERT_EQ(p->Save(0), 0);
  std::string saved = ReadFileText(folder + "P/P.PLR");
  EXPECT_EQ(saved.find("Veltrace"), std::string::npos);
  EXPECT_NE(saved.find("Verrow Threshold=\"0.20000\""), std::string::npos);
}

TEST(PlayerFile, SwitchingGameTypesCopiesTheGroups) {
  auto p = NewProfile(ProfileTempFolder());
  p->opponents[GAMETYPE_QUICKRACE].Set(11);
  p->flagRules[GAMETYPE_QUICKRACE].Set(1);
  p->raceLength[GAMETYPE_QUICKRACE].Set(0.5f);
  p->allowedVehicles[GAMETYPE_QUICKRACE].value.Assign("not copied");
  ASSERT_TRUE(p->SetGameType(GAMETYPE_QUICKRACE));
  EXPECT_EQ(p->settingsType.value, 2);
  EXPECT_EQ(p->opponents[GAMETYPE_CURRENT].value, 11);
  EXPECT_EQ(p->flagRules[GAMETYPE_CURRENT].value, 1);
  EXPECT_FLOAT_EQ(p->raceLength[GAMETYPE_CURRENT].value, 0.5f);
  EXPECT_EQ(p->raceSession.value, SESSION_RACE);
  EXPECT_STREQ(p->allowedVehicles[GAMETYPE_CURRENT].Get(), "");
  EXPECT_EQ(p->raceLaps[GAMETYPE_CURRENT].value, 15);  // no race node: the mode defaults

  p->opponents[GAMETYPE_TIMETRIAL].Set(4);
  ASSERT_TRUE(p->SetGameType(GAMETYPE_TIMETRIAL));
  EXPECT_EQ(p->opponents[GAMETYPE_CURRENT].value, 4);
  EXPECT_EQ(p->flagRules[GAMETYPE_CURRENT].value, 0);
  EXPECT_EQ(p->raceSession.value, SESSION_PRACTICE1);

  EXPECT_FALSE(p->SetGameType(9));
  EXPECT_FALSE(p->SetGameType(0));
  EXPECT_EQ(p->settingsType.value, GAMETYPE_TIMETRIAL);
  EXPECT_EQ(p->opponents[GAMETYPE_CURRENT].value, 4);
}

TEST(PlayerFile, RaceLengthsComeFromTheRaceNode) {
  auto p = NewProfile(ProfileTempFolder());
  DataTree db;
  DataTreeNode *races = db.AddNode("SeasonRaces", nullptr, "test.gdb", nullptr);
  DataTreeNode *race = db.AddNode("Test Ring", nullptr, nullptr, races);
  db.AddNode("RaceLaps", "60", nullptr, race);
  db.AddNode("RaceTime", "120", nullptr, race);
  db.AddNode("QualifyLaps", "8", nullptr, race);
  p->gameDatabase = &db;
  p->trackDescription.value.Assign("Test Ring");
  struct Case {
    float length;
    float fraction;
    int laps, time;
  } cases[] = {{0.05f, -1.0f, 5, 6}, {0.5f, -1.0f, 30, 60}, {0.05f, 0.25f, 25, 30}};
  for (const Case &c : cases) {
    p->raceLength[GAMETYPE_CURRENT].Set(c.length);
    p->ResetModeGroupDefaults(c.fraction);
    EXPECT_EQ(p->raceLaps[GAMETYPE_CURRENT].value, c.laps) << c.length << " " << c.fraction;
    EXPECT_EQ(p->raceTime[GAMETYPE_CURRENT].value, c.time) << c.length << " " << c.fraction;
    EXPECT_EQ(p->qualifyLaps[GAMETYPE_CURRENT].value, 8);
  }
  p->enduranceEvent.Set(1);
  p->enduranceRaceLength.Set(1.0f);
  p->ResetModeGroupDefaults(-1.0f);
  EXPECT_EQ(p->raceTime[GAMETYPE_CURRENT].value, 1440);
  EXPECT_EQ(p->raceLaps[GAMETYPE_CURRENT].value, 30);
  p->gameDatabase = nullptr;
}

// The page that shows a race's laps asks before the session what the working copy takes for
// it: both must give the same count on every track, whichever race is current.
TEST(PlayerFile, RaceLapsForGivesTheCountTheWorkingCopyTakes) {
  auto p = NewProfile(ProfileTempFolder());
  DataTree db;
  DataTreeNode *races = db.AddNode("SeasonRaces", nullptr, "test.gdb", nullptr);
  db.AddNode("RaceLaps", "3", nullptr, db.AddNode("Short Ring", nullptr, nullptr, races));
  db.AddNode("RaceTime", "40", nullptr, db.AddNode("Timed Ring", nullptr, nullptr, races));
  db.AddNode("RaceLaps", "60", nullptr, db.AddNode("Fixed Ring", nullptr, nullptr, races));
  db.AddNode("RaceLaps", "7", nullptr, db.AddNode("Fixed Ring", nullptr, nullptr, db.AddNode("SceneOrder", nullptr, nullptr, nullptr)));
  p->gameDatabase = &db;
  const struct {
    const char *race;
    float length, fraction;
    int endurance, laps;
  } cases[] = {
      {"Short Ring", 0.03f, -1.0f, 0, 3},   // a share of a hundred laps, whatever the race's own count
      {"Short Ring", 0.05f, -1.0f, 0, 5},
      {"Short Ring", 0.1f, -1.0f, 0, 10},
      {"Short Ring", 0.5f, -1.0f, 0, 30},   // the setting's most
      {"Short Ring", 0.05f, 0.25f, 0, 25},  // a fraction given
      {"Timed Ring", 0.05f, -1.0f, 0, 15},  // a race without "RaceLaps"
      {"No Ring", 0.05f, -1.0f, 0, 15},     // a race the database does not know
      {"Fixed Ring", 0.05f, -1.0f, 0, 7},   // the calendar's own count
      {"Short Ring", 0.05f, -1.0f, 1, 30},  // an endurance race runs by the clock
  };
  for (const auto &c : cases) {
    p->raceLength[GAMETYPE_CURRENT].Set(c.length);
    p->enduranceEvent.Set(uint8_t(c.endurance));
    p->trackDescription.value.Assign(c.race);
    EXPECT_EQ(p->RaceLapsFor(c.race, c.fraction), c.laps) << c.race << " " << c.length << " " << c.fraction;
    p->ResetModeGroupDefaults(c.fraction);
    EXPECT_EQ(p->raceLaps[GAMETYPE_CURRENT].value, c.laps) << c.race << " " << c.length << " " << c.fraction;
  }
  p->enduranceEvent.Set(0);
  p->gameDatabase = nullptr;
}

TEST(PlayerFile, BackupAndRestoreMoveValuesOnly) {
  auto p = NewProfile(ProfileTempFolder());
  p->gdb.value.Assign("SIM_OFFICIAL.gdb");
  p->vehicleFile.value.Assign("GAMEDATA\\CAR.car");
  p->BackupSelection();
  EXPECT_STREQ(p->previousGameDatabase.key, "Previous Game Database");
  EXPECT_STREQ(p->previousVehicleFile.Get(), "GAMEDATA\\CAR.car");
  p->vehicleFile.value.Assign("OTHER.car");
  p->RestoreSelection();
  EXPECT_STREQ(p->vehicleFile.Get(), "GAMEDATA\\CAR.car");
  EXPECT_STREQ(p->previousVehicleFile.Get(), "");
  EXPECT_STREQ(p->previousGameDatabase.Get(), "");
}

TEST(PlayerFile, DrivingAidsUseEachSettingsMaximum) {
  auto p = NewProfile(ProfileTempFolder());
  p->ComputeDrivingAids();
  p->throttleControl.Set(1);
  EXPECT_EQ(p->GetDrivingAidLevel(0, nullptr, false), 1);
  EXPECT_EQ(p->GetDrivingAidLevel(0, nullptr, true), 2);
  uint8_t out = 9;
  EXPECT_EQ(p->GetDrivingAidLevel(3, &out, false), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(p->GetDrivingAidLevel(3, &out, true), 3);
  EXPECT_TRUE(p->IsDrivingAidOff(7));
  EXPECT_FALSE(p->IsDrivingAidOff(3));
  p->settingsType.Set(GAMETYPE_MULTIPLAYER);
  EXPECT_TRUE(p->IsDrivingAidOn(1));
  p->SetAidAllowed(1, false);
  EXPECT_FALSE(p->IsDrivingAidOn(1));
  EXPECT_EQ(p->GetDrivingAidLevel(1, nullptr, false), 2);
}

// Names in a folder, sorted, so that a temporary file left behind shows.
std::string FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string &n : names) joined += n + " ";
  return joined;
}

// A save that cannot be completed (here a disk that fills up) keeps the old file as it was,
// leaves no temporary behind and says so.
TEST(PlayerFile, FailedSaveKeepsTheOldFile) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  auto p = NewProfile(folder);
  snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(p->Save(0), 0);
  std::string before = ReadFileText(folder + "P/P.PLR");
  ASSERT_GT(before.size(), 4096u);

  p->raceStartHour.Set(3);
  {
    FileSizeLimit full(4096);
    ASSERT_TRUE(full.active);
    EXPECT_EQ(p->Save(0), -1);
    EXPECT_EQ(p->Setup(), 1);
  }
  EXPECT_TRUE(ReadFileText(folder + "P/P.PLR") == before);
  // The profile and its career files, no temporary file left beside them.
  EXPECT_EQ(FolderNames(folder + "P"), "Career.blt P.PLR SIM_OFFICIAL.bch stats.stc ");

  ASSERT_EQ(chmod((folder + "P/P.PLR").c_str(), 0444), 0);  // a read-only profile is still saved
  EXPECT_EQ(p->Save(0), 0);
  EXPECT_TRUE(ReadFileText(folder + "P/P.PLR") != before);
  EXPECT_EQ(FolderNames(folder + "P"), "Career.blt P.PLR SIM_OFFICIAL.bch stats.stc ");

  auto empty = NewProfile(folder);
  EXPECT_EQ(empty->Save(0), -1);  // no profile path yet: nothing is written anywhere
}

// A user who may not write the working folder: the configuration moves every folder the game
// writes below into the user's own folder (also the save folder, which an earlier key had
// already made), so the first profile is made and saved there. Runs as a second user, so it
// needs root.
TEST(PlayerFile, ReadOnlyInstallStillMakesAndSavesAProfile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string base = ProfileTempFolder(), install = base + "install", home = base + "home";
  ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chmod(home.c_str(), 0777), 0);
  ASSERT_EQ(chmod(base.c_str(), 0755), 0);
  WriteText(install + "/Config.ini", "[COMPONENTS]\nLOGDIR=UserData\\Log\\\nSAVEDIR=UserData\\\n");
  ASSERT_EQ(chmod(install.c_str(), 0555), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0 || !Sys_ChangeFolder(install.c_str())) _exit(2);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    config.SetDefaults();
    if (!config.Read() || !config.userMode) _exit(3);
    PlayerFile *p = new PlayerFile;
    p->UseConfiguration();
    const int made = p->Create("Ann");
    p->raceStartHour.Set(9);
    _exit(made == 0 && p->Save(0) == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(install.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string saved = ReadFileText(home + "/ZEK/UserData/Ann/Ann.PLR");
  EXPECT_NE(saved.find("Race Start Hour=\"9\""), std::string::npos);
  EXPECT_NE(ReadFileText(home + "/ZEK/Config.ini").find("\nSAVEDIR=" + home + "/ZEK/UserData\\\n"), std::string::npos);
}

// A compressed profile damaged on disk is refused before any of it is applied.
TEST(PlayerFile, DamagedCompressedProfileIsRefusedWhole) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  auto p = NewProfile(folder);
  snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
  Scramble(*p);
  ASSERT_EQ(p->Save(0), 0);
  const std::string text = ReadFileText(folder + "P/P.PLR");
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite((folder + "P/P.PLR").c_str(), DATAFILE_GZIP9, 1, false, false));
    ASSERT_TRUE(f.WriteString(text.substr(text.find("]]\n") + 3).c_str()));
    ASSERT_TRUE(f.Close());
  }
  const std::string packed = ReadFileText(folder + "P/P.PLR");
  auto q = NewProfile(folder);
  snprintf(q->path, sizeof q->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(q->Load(1), 0) << "the whole compressed profile loads";
  EXPECT_EQ(q->raceStartHour.value, p->raceStartHour.value);

  WriteText(folder + "P/P.PLR", packed.substr(0, packed.size() - 8));
  auto r = NewProfile(folder);
  snprintf(r->path, sizeof r->path, "%sP/P.PLR", folder.c_str());
  const int before = r->raceStartHour.value;
  EXPECT_EQ(r->Load(1), -1);
  EXPECT_EQ(r->raceStartHour.value, before);
}

// A FIFO in the place of the profile or of its key file never stops the program: the profile
// loads without the password, saves without touching the FIFO, and a FIFO profile is refused.
TEST(PlayerFile, FifosInPlaceOfItsFilesAreIgnored) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  {
    auto p = NewProfile(folder);
    snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
    ASSERT_EQ(p->Save(0), 0);
  }
  ASSERT_EQ(mkfifo((folder + "P/OnlinePassword.key").c_str(), 0600), 0);
  EXPECT_EQ(RunInChildWithin(20, [&] {
              auto p = NewProfile(folder);
              snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
              if (p->Load(1) != 0 || !p->onlinePassword.value.IsEmpty()) return false;
              p->onlinePassword.value.Assign("s3cret");
              return p->Save(0) == 0;
            }),
            0);
  struct stat st;
  ASSERT_EQ(lstat((folder + "P/OnlinePassword.key").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  ASSERT_EQ(mkdir((folder + "Q").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((folder + "Q/Q.PLR").c_str(), 0600), 0);
  EXPECT_EQ(RunInChildWithin(20, [&] {
              auto q = NewProfile(folder);
              snprintf(q->path, sizeof q->path, "%sQ/Q.PLR", folder.c_str());
              return q->Load(1) == -1;
            }),
            0);
}

// A line longer than the reader takes is skipped whole: were it taken in pieces, text inside a
// value would be read as a setting of its own. What the profile writes always reads back.
TEST(PlayerFile, OverlongLinesAreSkippedWholeAndSavesReadBack) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  auto p = NewProfile(folder);
  snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(p->Save(0), 0);
  const int hour = p->raceStartHour.value;
  ASSERT_NE(hour, 3);
  // 13 characters of key and quote and 370 of value fill the reader's 383: the rest is a line.
  const std::string injected = "Driver Name=\"" + std::string(370, 'x') + "Race Start Hour=\"3\"\"\n";
  std::string text = ReadFileText(folder + "P/P.PLR");
  text.insert(text.find("Driver Name="), injected);
  text.insert(text.find("Nationality="), "Nationality=\"" + std::string(5000, 'y') + "\"\n");
  WriteText(folder + "P/P.PLR", text);
  auto q = NewProfile(folder);
  snprintf(q->path, sizeof q->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(q->Load(1), 0);
  EXPECT_EQ(q->raceStartHour.value, hour) << "text inside a value became a setting";
  EXPECT_STREQ(q->driverName.Get(), "");
  EXPECT_STREQ(q->nationality.Get(), "");

  // A name longer than its line can carry is kept as far as it fits, and reads back as saved.
  q->driverName.Set(std::string(1000, 'n').c_str());
  ASSERT_EQ(q->Save(0), 0);
  const std::string saved = ReadFileText(folder + "P/P.PLR");
  size_t start = 0;
  for (size_t end; (end = saved.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end + 1 - start, (size_t)SETTING_LINE_CHARS) << saved.substr(start, 60);
  auto r = NewProfile(folder);
  snprintf(r->path, sizeof r->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(r->Load(1), 0);
  EXPECT_EQ(std::string(r->driverName.Get()), std::string(r->driverName.Capacity(), 'n'));
  ASSERT_EQ(r->Save(0), 0);
  EXPECT_TRUE(ReadFileText(folder + "P/P.PLR") == saved);
}

TEST(PlayerFile, PasswordIsKeptOutOfTheProfile) {
  std::string folder = ProfileTempFolder();
  ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
  auto p = NewProfile(folder);
  snprintf(p->path, sizeof p->path, "%sP/P.PLR", folder.c_str());
  p->onlinePassword.value.Assign("s3cret");
  ASSERT_EQ(p->Save(0), 0);
  std::string text = ReadFileText(folder + "P/P.PLR");
  EXPECT_NE(text.find("Online Password=\"\"\n"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((folder + "P/OnlinePassword.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto q = NewProfile(folder);
  snprintf(q->path, sizeof q->path, "%sP/P.PLR", folder.c_str());
  ASSERT_EQ(q->Load(1), 0);
  EXPECT_STREQ(q->onlinePassword.Get(), "s3cret");

  q->onlinePassword.value.Assign("");
  ASSERT_EQ(q->Save(0), 0);
  EXPECT_NE(stat((folder + "P/OnlinePassword.key").c_str(), &st), 0);
}

// A profile is built before the dictionary is read, so it holds the English quick chats; a new
// profile gets them in the player's language.
TEST(PlayerFile, NewProfileTranslatesTheQuickChats) {
  std::string folder = ProfileTempFolder();
  auto p = NewProfile(folder);
  EXPECT_STREQ(p->quickChat[5].Get(), "Sorry");
  ASSERT_EQ(dictionary.AddEntry("Sorry", "Entschuldigung"), 0);
  auto q = NewProfile(folder);
  EXPECT_STREQ(q->quickChat[5].Get(), "Sorry");
  ASSERT_EQ(q->Create("Translated"), 0);
  dictionary.Clear();
  EXPECT_STREQ(q->quickChat[5].Get(), "Entschuldigung");
  EXPECT_STREQ(q->quickChat[4].Get(), "Thank you");  // no entry: the English text
  EXPECT_NE(ReadFileText(folder + "Translated/Translated.PLR").find("Quick Chat #6=\"Entschuldigung\"\n"),
            std::string::npos);
}

TEST(PlayerFile, FindOrCreateProfileOpensTheNewestOrMakesOne) {
  std::string folder = ProfileTempFolder();
  auto p = NewProfile(folder);
  ASSERT_EQ(p->FindOrCreateProfile(), 0);
  EXPECT_EQ(p->forcedAddProfile, 1);
  EXPECT_EQ(p->placeholderProfile, 1);
  EXPECT_TRUE(ReadFileText(folder + "PlayerNameNeverUsed/PlayerNameNeverUsed.PLR").size() > 1000);

  ASSERT_EQ(p->Create("Newer"), 0);
  auto q = NewProfile(folder);
  ASSERT_EQ(q->FindOrCreateProfile(), 0);
  char name[64];
  EXPECT_STREQ(q->GetPlayerName(name, sizeof name), "Newer");
  EXPECT_EQ(q->forcedAddProfile, 0);

  EXPECT_EQ(q->Create("../Outside"), -1);
  EXPECT_EQ(q->Create("a/b"), -1);
  for (const char *name : {"", ".", "..", "Ann.", "Ann ", "Ann\t", " ", "..."}) {
    EXPECT_EQ(q->Create(name), -1) << "[" << name << "]";
    EXPECT_FALSE(std::filesystem::exists(folder + name + ".PLR")) << name;
  }
  EXPECT_EQ(q->Create("A.B"), 0) << "a dot inside the name is fine";

  // A long name is a name like any other, as long as its path fits; one that does not is
  // refused, and nothing of it is made.
  const std::string long65(65, 'L');
  ASSERT_EQ(q->Create(long65.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(folder + long65 + "/" + long65 + ".PLR"));
  auto r = NewProfile(folder);
  ASSERT_EQ(r->Open((folder + long65 + "\\" + long65 + ".PLR").c_str(), true), 0);
  EXPECT_STREQ(r->GetPlayerName(name, sizeof name), std::string(63, 'L').c_str()) << "cut to the buffer";
  const std::string tooLong(130, 'T');
  EXPECT_EQ(q->Create(tooLong.c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(folder + tooLong));
}

// A run starts with the profile its configuration names, however much newer another one below
// the save folder is; the newest decides only when none is named or the named one is not there.
TEST(PlayerFile, TheConfiguredProfileIsOpenedWhateverIsNewer) {
  const std::string folder = TempFolder();
  {
    auto maker = NewProfile(folder);
    ASSERT_EQ(maker->Create("Headless"), 0);
    ASSERT_EQ(maker->Create("Windowed"), 0);
  }
  const struct {
    const char *named, *newer, *opened;
  } cases[] = {{"Headless", "Windowed", "Headless"}, {"Windowed", "Headless", "Windowed"},
               {"headless", "Windowed", "Headless"}, {"", "Windowed", "Windowed"},
               {"", "Headless", "Headless"},         {"Nobody", "Windowed", "Windowed"},
               {"../Headless", "Windowed", "Windowed"}};
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto &c : cases) {
    for (const char *profile : {"Headless", "Windowed"}) {
      const std::string file = folder + profile + "/" + profile + ".PLR";
      std::filesystem::last_write_time(file, strcmp(profile, c.newer) == 0 ? now : now - std::chrono::seconds(60));
    }
    auto p = NewProfile(folder);
    p->startProfile.Assign(c.named);
    ASSERT_EQ(p->OpenStartProfile(), 0) << c.named;
    char name[64];
    EXPECT_STREQ(p->GetPlayerName(name, sizeof name), c.opened) << "named \"" << c.named << "\", newer " << c.newer;
  }
}

TEST(PlayerFile, SelectGameDatabaseTakesListedNamesOnly) {
  std::string season = ProfileTempFolder();
  WriteText(season + "A.gdb", "NodeA = 1\n");
  WriteText(season + "B.gdb", "NodeB = 2\n");
  WriteText(season + "Empty.gdb", "");
  DataTree db;
  ASSERT_TRUE(db.Load((season + "A.gdb").c_str(), nullptr));
  auto p = NewProfile(ProfileTempFolder());
  p->seasonFolder.Assign(season.c_str());
  p->gameDatabase = &db;
  p->gdb.value.Assign("A.gdb");

  for (const char *bad : {"../A.gdb", "sub/B.gdb", "B.txt", "C.gdb", "Empty.gdb", ".gdb"}) {
    EXPECT_FALSE(p->SelectGameDatabase(bad)) << bad;
    EXPECT_STREQ(p->gdb.Get(), "A.gdb") << bad;
    EXPECT_NE(db.Find("NodeA"), nullptr) << bad;
  }
  EXPECT_FALSE(p->SelectGameDatabase(nullptr));

  p->settingsType.Set(GAMETYPE_PRACTICE);
  EXPECT_TRUE(p->SelectGameDatabase("B.gdb"));
  EXPECT_STREQ(p->gdb.Get(), "B.gdb");
  EXPECT_EQ(db.Find("NodeA"), nullptr);
  EXPECT_NE(db.Find("NodeB"), nullptr);
  EXPECT_STREQ(p->nonChampGDB.Get(), "B.gdb");

  p->settingsType.Set(GAMETYPE_CHAMPIONSHIP);
  EXPECT_FALSE(p->SelectGameDatabase("b.GDB"));  // already loaded: nothing reloads
  EXPECT_STREQ(p->champGDB.Get(), "B.gdb");
  p->gameDatabase = nullptr;
}

// A file that gives no setting a value is no profile: it is refused as it is, and the game's
// open keeps it aside under a name of its own and goes on with a profile made as a new one is,
// in its place. What the player kept beside it (the remembered password) stays his.
TEST(PlayerFile, AFileThatHoldsNoProfileIsKeptAsideAndANewOneMade) {
  std::string program = ReadFileText("/proc/self/exe");
  program.resize(std::min<size_t>(program.size(), 256 * 1024));
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); i++) noise[i] = char((i * 2654435761u) >> 13);
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"random bytes", noise},
               {"a program", program},
               {"unknown keys and bare keys", "Mystery=\"1\"\nRace Start Hour\n[ Nothing ]\n"}};
  for (const auto &c : cases) {
    const std::string folder = ProfileTempFolder(), file = folder + "P/P.PLR";
    ASSERT_EQ(mkdir((folder + "P").c_str(), 0755), 0);
    WriteText(file, c.bytes);
    WriteText(folder + "P/OnlinePassword.key", "s3cret");
    ASSERT_EQ(chmod((folder + "P/OnlinePassword.key").c_str(), 0600), 0);

    auto p = NewProfile(folder);
    snprintf(p->path, sizeof p->path, "%s", file.c_str());
    const int hour = p->raceStartHour.value;
    EXPECT_EQ(p->Load(1), PROFILE_HOLDS_NOTHING) << c.name;
    EXPECT_TRUE(ReadFileText(file) == c.bytes) << c.name << ": a load writes nothing";
    EXPECT_EQ(p->raceStartHour.value, hour) << c.name;

    ASSERT_EQ(p->Open(file.c_str(), true), 0) << c.name;
    EXPECT_TRUE(ReadFileText(file + ".damaged") == c.bytes) << c.name << ": every byte kept aside";
    const std::string made = ReadFileText(file);
    EXPECT_NE(made.find("Race Start Hour="), std::string::npos) << c.name << ": a whole profile in its place";
    EXPECT_STREQ(p->onlinePassword.Get(), "s3cret") << c.name;
    EXPECT_EQ(ReadFileText(folder + "P/OnlinePassword.key"), "s3cret") << c.name;
    auto q = NewProfile(folder);
    snprintf(q->path, sizeof q->path, "%s", file.c_str());
    EXPECT_EQ(q->Load(1), 0) << c.name << ": the next run reads it";

    // Another such file later never takes the name of the first one kept.
    WriteText(file, "");
    ASSERT_EQ(q->Open(file.c_str(), true), 0);
    EXPECT_TRUE(ReadFileText(file + ".damaged") == c.bytes) << c.name;
    EXPECT_EQ(ReadFileText(file + ".damaged2"), "") << c.name;
    EXPECT_NE(ReadFileText(file).find("Race Start Hour="), std::string::npos) << c.name;
  }
}
