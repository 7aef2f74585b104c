#include "gamesetup/plrfile.h"
#include "gamesetup/userfile.h"
#include "gamesetup/setupmanager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/config.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/dictionary.h"
#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "platform/sys_files.h"
#include "platform/sys_registry.h"
#include "platform/sys_secret.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "race/steward.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

// The remembered online password lives beside the profile, readable by its owner only.
const char *const kPasswordFile = "OnlinePassword.key";

const char *const kCommentBlock =
    "//*****************************************************************\n"
    "//*                                                               *\n"
    "//*  ZEK VX Player File                                           *\n"
    "//*                                                               *\n"
    "//*  Edit at your own risk!                                       *\n"
    "//*                                                               *\n"
    "//*****************************************************************\n";

}  // namespace

PlayerFile::PlayerFile()
    : readOnly(0),
      saveFolder("UserData\\"),
      seasonFolder("GameData\\"),
      gameDatabase(&ktrn::gameDatabase),
      forcedAddProfile(0),
      placeholderProfile(0),
      noPlayer(0),
      firstControllerConnected(0),
      secondControllerConnected(0),
      objectDetail(1),
      gridSize(16) {
  path[0] = 0;
  for (int32_t &limit : aidLimit) limit = 0;
  onlinePassword.secret = 1;
  BuildSchema();
  previousGameDatabase.value.Assign("");
  onlineServer.value.Assign("SIM_SERVER.txt");
}

PlayerFile::~PlayerFile() {}

const char *PlayerFile::CommentBlock() { return kCommentBlock; }

// ---------------------------------------------------------------------------------------------
// Registry

void PlayerFile::Register(Setting &setting) {
  if (!setting.key[0]) TRACE(1, "A profile setting has no key");
  table.Add(setting);
}

void PlayerFile::AddSection(SettingSection &section, const char *name) {
  char key[SETTING_KEY_CHARS];
  if (!SafeFormat(key, sizeof key, "[ %s ]", name)) TRACE(1, "Profile section name too long: %s", name);
  section.SetKey(key);
  Register(section);
}

// A key too long for its buffer would never match its own line again: it is reported.
static void SetSettingKey(Setting &s, const char *key) {
  if (!s.SetKey(key)) TRACE(1, "Profile key too long: %s", key);
}

void PlayerFile::AddStringSetting(StringSetting &s, const char *key, const char *value, const char *help) {
  SetSettingKey(s, key);
  s.Set(value);
  s.help = help ? help : "";
  Register(s);
}

// The key, default, range and help of a numeric setting; the value starts at the default.
template <class S, class T> static void FillRanged(S &s, const char *key, T def, T min, T max, const char *help) {
  SetSettingKey(s, key);
  s.value = s.def = def;
  s.min = min;
  s.max = max;
  s.help = help ? help : "";
}

void PlayerFile::AddBool(BoolSetting &s, const char *key, uint8_t def, uint8_t min, uint8_t max,
                         const char *help) {
  FillRanged(s, key, def, min, max, help);
  Register(s);
}

void PlayerFile::AddInt(IntSetting &s, const char *key, int32_t def, int32_t min, int32_t max, const char *help) {
  FillRanged(s, key, def, min, max, help);
  Register(s);
}

void PlayerFile::AddUInt(UIntSetting &s, const char *key, uint32_t def, uint32_t min, uint32_t max,
                         const char *help) {
  FillRanged(s, key, def, min, max, help);
  Register(s);
}

void PlayerFile::AddShort(ShortSetting &s, const char *key, uint16_t def, uint16_t min, uint16_t max,
                          const char *help) {
  FillRanged(s, key, def, min, max, help);
  Register(s);
}

void PlayerFile::AddFloat(FloatSetting &s, const char *key, float def, float min, float max, const char *help) {
  FillRanged(s, key, def, min, max, help);
  Register(s);
}

void PlayerFile::ReadAllSettings(DataFile &stream) { table.ReadAll(stream); }

bool PlayerFile::WriteAllSettings(DataFile &stream, const char *commentBlock) {
  if (commentBlock && !stream.WriteString(commentBlock)) return false;
  return table.WriteAll(stream);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void PlayerFile::ParseCommandLine(const char *commandLine) {
  if (commandLine && FindTextNoCase(commandLine, "noPlayer")) noPlayer = 1;
  if (commandLine && FindTextNoCase(commandLine, "+gentelem")) dynMan.setupGeneration = SETUP_GENERATION_REQUESTED;
  commandLineProfile.Assign("");
  // "profile=NAME": the profile this run starts with, whatever the configuration remembers. The
  // name is only compared with the profiles found (it never becomes a path).
  const char *at = commandLine ? strstr(commandLine, "profile=") : nullptr;
  if (at && (at == commandLine || at[-1] == ' ' || at[-1] == '\t')) {
    const char *name = at + 8;
    size_t n = 0;
    while (name[n] && name[n] != ' ' && name[n] != '\t' && name[n] != '\n' && name[n] != '\r') ++n;
    char buffer[PROFILE_PATH_CHARS / 4];
    if (n > 0 && n < sizeof buffer) {
      memcpy(buffer, name, n);
      buffer[n] = 0;
      commandLineProfile.Assign(buffer);
    } else if (n > 0) {
      TRACE(1, "The profile name after \"profile=\" is longer than %d characters; ignored", (int)sizeof buffer - 1);
    }
  }
}

void PlayerFile::UseConfiguration() {
  SetSaveFolder(config.saveDir.Get());
  const char *named = commandLineProfile.Get();
  startProfile.Assign(named && named[0] ? named : config.profile.Get());
  seasonFolder.Assign(config.seasonDir.Get());
  objectDetail = config.objDetail;
  gridSize = config.ClampGridSize();
}

void PlayerFile::SetSaveFolder(const char *folder) {
  saveFolder.Assign(folder ? folder : "");
  SetGivenRootFolder(saveFolder.Get());
}

GRes PlayerFile::Enter() {
  TRACE(2, "Entered PlayerFile::Enter()");
  UseConfiguration();
  OpenStartProfile();
  return 0;
}

GRes PlayerFile::Setup() {
  TRACE(2, "Entered PlayerFile::Setup()");
  if (Save(1) != 0) return 1;
  return Load(1) != 0 ? 1 : 0;
}

GRes PlayerFile::Restart() {
  TRACE(2, "Entered PlayerFile::Restart()");
  return 0;
}

GRes PlayerFile::Post() {
  TRACE(2, "Entered PlayerFile::Post()");
  if (settingsType.value == GAMETYPE_CHAMPIONSHIP) career.AwardRacePoints();
  Save(1);
  return 0;
}

void PlayerFile::Exit() { TRACE(2, "Entered PlayerFile::Exit()"); }

// ---------------------------------------------------------------------------------------------
// Profiles on disk

int PlayerFile::FindOrCreateProfile() {
  FileList list;
  list.Scan("*.PLR", true, saveFolder.Get(), true);
  list.Sort(FILESORT_NEWEST_FIRST);
  if (list.First()) {
    const char *relative = list.CurrentPath();
    char found[PROFILE_PATH_CHARS];
    if (relative && SafeFormat(found, sizeof found, "%s%s", saveFolder.Get(), relative)) return Open(found, true);
    TRACE(1, "Profile path too long under %s", saveFolder.Get());
    return -1;
  }
  if (Create("PlayerNameNeverUsed") != 0) return -1;
  int result = FindOrCreateProfile();
  forcedAddProfile = 1;
  placeholderProfile = 1;
  return result;
}

int PlayerFile::OpenStartProfile() {
  const char *name = startProfile.Get();
  if (!name || !name[0]) return FindOrCreateProfile();
  // The name is only compared with the names the scan finds: it never becomes a path itself.
  // The name may be the one typed (escaped on the disk) or the file's own title (what the front
  // end remembers of a profile chosen there).
  char wanted[PROFILE_PATH_CHARS], file[PROFILE_PATH_CHARS];
  if (SafeFormat(file, sizeof file, "%s.PLR", name) && EscapeFileName(file, wanted, sizeof wanted)) {
    FileList list;
    list.Scan("*.PLR", true, saveFolder.Get(), true);
    list.Sort(FILESORT_NEWEST_FIRST);
    for (bool more = list.First(); more; more = list.Next()) {
      const char *found = list.CurrentName();
      if (!found || (CompareNoCase(found, wanted) != 0 && CompareNoCase(found, file) != 0)) continue;
      const char *relative = list.CurrentPath();
      char full[PROFILE_PATH_CHARS];
      if (relative && SafeFormat(full, sizeof full, "%s%s", saveFolder.Get(), relative)) return Open(full, true);
    }
  }
  TRACE(1, "The configuration's profile \"%s\" is not under %s: the newest profile is used", name, saveFolder.Get());
  return FindOrCreateProfile();
}

int PlayerFile::Open(const char *profilePath, bool apply) {
  if (!profilePath) return -1;
  if (!CopyIfFits(path, sizeof path, profilePath)) {
    TRACE(1, "Profile path too long: %s", profilePath);
    return -1;
  }
  if (!FindTextNoCase(path, saveFolder.Get())) {
    char name[PROFILE_PATH_CHARS];
    SafeCopy(name, path);
    if (MakeProfilePath(name, path, sizeof path) != 0) return -1;
  }
  const int loaded = Load(apply ? 1 : 0);
  return loaded == PROFILE_HOLDS_NOTHING ? ReplaceEmptyProfile() : loaded;
}

int PlayerFile::MakeProfilePath(const char *name, char *out, size_t outSize) const {
  if (!name || !out) return -1;
  if (!SafeFormat(out, outSize, "%s%s\\%s.PLR", saveFolder.Get(), name, name)) {
    TRACE(1, "Profile path too long for %s", name);
    return -1;
  }
  return 0;
}

// A profile name becomes a folder and a file name under the save folder, so it must not reach
// outside it, and must stay the name it is on every system: a name ending in a dot or a blank
// is the same as the name without it to some, and "." ends up as "saves/..PLR". Its length is
// limited only by the path it makes, which Create checks.
static bool IsSafeProfileName(const char *name) {
  if (!name || !name[0]) return false;
  if (strchr(name, '\\') || strchr(name, '/') || strstr(name, "..")) return false;
  const char last = name[strlen(name) - 1];
  return last != '.' && last != ' ' && last != '\t';
}

long PlayerFile::Create(const char *name) {
  if (!name) return -1;
  if (!IsSafeProfileName(name)) {
    TRACE(1, "Refused profile name \"%s\"", name);
    return -1;
  }
  char folder[PROFILE_PATH_CHARS], escaped[1024];
  if (!SafeFormat(folder, sizeof folder, "%s%s\\", saveFolder.Get(), name) ||
      !EscapePathName(folder, escaped, sizeof escaped)) {
    TRACE(1, "Profile folder name too long for %s", name);
    return -1;
  }
  // A profile that exists, under this name in any case, is never made again: that would
  // replace its settings with defaults and drop its remembered password.
  char file[PROFILE_PATH_CHARS], escapedFile[1024], key[1100];
  if (MakeProfilePath(name, file, sizeof file) != 0 || !EscapePathName(file, escapedFile, sizeof escapedFile) ||
      !SafeFormat(key, sizeof key, "%s%s", escaped, kPasswordFile))
    return -1;
  if (Sys_FileExists(escapedFile) || Sys_FileExists(key)) {
    TRACE(1, "The profile \"%s\" exists already; it is not made again", name);
    return PROFILE_EXISTS;
  }
  CreateDirectoryPath(escaped);
  if (MakeProfilePath(name, path, sizeof path) != 0) return -1;
  return MakeNewProfile();
}

int PlayerFile::MakeNewProfile() {
  ApplyBasicControls(firstControllerConnected ? 2 : 1, 0);
  // A new profile starts on the current track and car of the game's tables.
  if (trackDatabase.count > 0) trackDatabase.ApplyToPlayerFile(this);
  if (vehicleDatabase.count > 0) {
    if (const VehicleEntry *car = vehicleDatabase.GetCurrent()) {
      vehicleFile.value.Assign(car->path.Get());
      driverName.value.Assign(car->driver);
    }
  }
  InstallProfileFiles();
  ApplyBasicPresets(true);
  setupManager.autoLoad.Clear();
  TranslateQuickChats();
  return Save(0) == 0 ? 0 : -1;
}

int PlayerFile::ReplaceEmptyProfile() {
  char escaped[1024], kept[1100];
  if (!EscapePathName(path, escaped, sizeof escaped)) return -1;
  // The file is the user's: whatever it holds stays on the disk under another name, and a
  // profile that could not be read is never written over with one made of defaults.
  if (!KeepFileAside(escaped, kept, sizeof kept)) {
    TRACE(1, "The profile file %s holds no profile and cannot be set aside; it is left as it is", path);
    fprintf(stderr, "ZEK: %s holds no profile and cannot be set aside; it is left as it is\n", path);
    return -1;
  }
  TRACE(1, "The profile file %s holds no profile: kept as %s, and a new profile is made in its place", path, kept);
  fprintf(stderr, "ZEK: %s holds no profile: kept as %s, and a new profile is made in its place\n", path, kept);
  // A password remembered beside the file belongs to this profile, not to the one before.
  onlinePassword.value.Assign("");
  LoadPassword();
  if (MakeNewProfile() != 0) return -1;
  return Load(1);
}

int PlayerFile::Load(int) {
  char escaped[1024];
  if (!EscapePathName(path, escaped, sizeof escaped)) return -1;
  SysFileInfo info;
  if (Sys_GetFileInfo(escaped, &info) && info.readOnly) readOnly = 1;
  if (!UserFileReadable(escaped, "profile", "it is not read")) return -1;
  DataFile file;
  if (!file.OpenRead(escaped, true)) {
    TRACE(1, "Cannot read the profile %s%s%s", path, file.failReason[0] ? ": " : "", file.failReason);
    return -1;
  }
  // A damaged compressed profile is refused before any of it is applied.
  if (file.IsCompressedStream() && !file.CheckWhole()) {
    TRACE(1, "Cannot read the profile %s: %s", path, file.failReason);
    return -1;
  }
  // A profile cut short is read for the settings it holds whole (never the line it was cut
  // in); the rest keep their defaults until the next save writes them, so the file as it was
  // is kept beside it first.
  char cut[160];
  uint64_t wholeLength = 0;
  DataFile lines;
  bool cutLines = false;
  const bool whole = SettingsFileWhole(file, sections[SECTION_COUNT - 1].key, cut, sizeof cut, &wholeLength);
  if (!whole) cutLines = OpenWholeLines(file, wholeLength, lines);
  const int gathered = table.Gather(cutLines ? lines : file);
  if (cutLines) CloseWholeLines(lines);
  file.Close();
  // A file that gives no setting a value (empty, random bytes, a program) is no profile: read
  // as one, it would become a profile of empty names that no session can start from. The
  // caller sets it aside whole.
  if (gathered == 0) {
    TRACE(1, "The profile file %s holds no profile: no line gives a setting a value", path);
    return PROFILE_HOLDS_NOTHING;
  }
  if (!whole)
    KeepDamagedUserFile(escaped, "profile", cut, "the settings it holds whole are read, the others keep their defaults");
  char plain[PROFILE_PATH_CHARS];
  if (UnescapeFileName(path, plain, sizeof plain)) SafeCopy(path, plain);
  ApplyGathered();
  setupManager.autoLoad.LoadForProfile(path);
  return 0;
}

bool PlayerFile::ReadProfile(DataFile &file) {
  if (table.Gather(file) == 0) return false;
  ApplyGathered();
  return true;
}

void PlayerFile::ApplyGathered() {
  // The bindings get the preset's values first: a file without binding lines keeps them.
  ApplyBasicControls(firstControllerConnected ? 2 : 1, 0);
  table.HandOut();
  ClearDuplicateBindings();  // the file's own bindings obey the one-input-one-control rule too
  if (gearSelectButtonHold.value && optionsNumControls.value < 32) optionsNumControls.Set(32);
  trackDatabase.SelectByFile(trackFile.Get());
  ApplyOpponentCount();
  LoadPassword();
  LoadDifficultyDatabase();
  // A profile read without a file of its own has no folder, so no career beside it.
  if (path[0]) {
    LoadCareer();
    char progress[PROFILE_PATH_CHARS];
    if (GetProgressPath(progress, sizeof progress)) careerProgress.Load(progress);
  }
  SetGameType(settingsType.value);
}

int PlayerFile::OpponentCount() const {
  const int mode = settingsType.value >= 0 && settingsType.value < GAMETYPE_COUNT ? settingsType.value : 0;
  if (mode == GAMETYPE_MULTIPLAYER) return 0;  // the session fills the slots with its players
  int n = opponents[mode].value + (dynMan.hasLocalPlayer ? 1 : 0);
  int limit = 16;
  char text[32];
  if (trackDatabase.GetRaceValue(text, sizeof text, "Max Vehicles", nullptr) == 0) {
    const int maxVehicles = atoi(text);
    if (maxVehicles < limit) limit = maxVehicles;
  }
  if (n > limit) n = limit;
  if (n < 1) n = 1;
  return n;
}

void PlayerFile::ApplyOpponentCount() {
  dynMan.usedCount = OpponentCount();
  dynMan.SortSlots();
}

int PlayerFile::Save(int) {
  if (!path[0]) {
    TRACE(1, "No profile to save");
    return -1;
  }
  char escaped[1024];
  if (!EscapePathName(path, escaped, sizeof escaped)) return -1;
  // A save while a session runs (a pit-stop choice, a setting from the in-race menu) is not
  // traced: the frame loop must not wait for the log.
  const bool quiet = game.phase == PHASE_RUN;
  if (!quiet) TRACE(2, "Attempting to save to %s", escaped);

  // The new file is written in full beside the old one and only then put in its place, so a
  // failed write never costs the player the profile he has.
  DataFile file;
  bool ok = file.OpenReplace(escaped, 1, true, false);
  if (ok) ok = WriteAllSettings(file, kCommentBlock) && SavePassword();
  if (ok) ok = file.Close();
  else file.Discard();
  // The career and the progress keep their own old files when they cannot be replaced.
  SaveCareer();
  char progress[PROFILE_PATH_CHARS];
  if (GetProgressPath(progress, sizeof progress)) careerProgress.Save(progress);
  if (!quiet) TRACE(2, "Retcode: %d for saving %s", ok ? 0 : -1, escaped);
  if (!ok) {
    TRACE(1, "Saving the profile %s failed (%s); the old file is kept", path,
          file.failReason[0] ? file.failReason : "a write failed");
    return -1;
  }
  setupManager.autoLoad.SaveForProfile(path);
  return 0;
}

bool PlayerFile::WriteProfileFile(const char *fileName) {
  DataFile file;
  if (!file.OpenWrite(fileName, DATAFILE_PLAIN, 1, true, false)) return false;
  bool ok = WriteAllSettings(file, kCommentBlock);
  if (!file.Close()) ok = false;
  return ok;
}

int PlayerFile::GetProfileFolder(char *buffer, size_t size) const {
  if (!buffer || !size) return -1;
  char escaped[512];
  if (!EscapePathName(path, escaped, sizeof escaped)) escaped[0] = 0;
  StripFileName(escaped);
  if (!CopyIfFits(buffer, size, escaped)) {
    buffer[0] = 0;
    return -1;
  }
  return 0;
}

const char *PlayerFile::GetProfileTitle(char *buffer, size_t size) const {
  if (!buffer || !size) return buffer;
  SafeCopy(buffer, GetFileNamePart(path), size - 1);
  char *ext = (char *)FindTextNoCase(buffer, ".PLR");
  if (ext) *ext = 0;
  return buffer;
}

const char *PlayerFile::GetPlayerName(char *buffer, size_t size) const {
  if (!buffer || !size) return buffer;
  if (const char *given = netComm.GetCommandLineName()) {
    SafeCopy(buffer, given, size - 1);
    return buffer;
  }
  SafeCopy(buffer, GetFileNamePart(path), size - 1);
  char *ext = (char *)FindTextNoCase(buffer, ".PLR");
  if (ext) *ext = 0;
  return buffer;
}

// The part of a database name the career record keeps: from a championship folder on when the
// name begins with one (and climbs nowhere), else the file name alone.
static const char *ChampionshipSubfolder(const char *name) {
  if (!strstr(name, "..")) {
    for (const DynString *dir : {&config.championshipOfficialDir, &config.championshipCustomDir}) {
      const size_t n = strlen(dir->Get());
      if (n && !CompareNoCaseN(name, dir->Get(), n) && !strchr(name + n, '\\') && !strchr(name + n, '/')) return name;
    }
  }
  return GetFileNamePart(name);
}

int PlayerFile::GetCareerPath(char *buffer, size_t size) const {
  if (!buffer || !size) return -1;
  if (GetProfileFolder(buffer, size) != 0) return -1;
  // Only the database's own name, or below the profile folder the championship folder it lies
  // in: a "GDB" value with other folders in it must not place the record elsewhere.
  char title[PROFILE_PATH_CHARS];
  if (!CopyIfFits(title, sizeof title, ChampionshipSubfolder(gdb.Get()))) return -1;  // the folder alone is left
  StripExtension(title);
  if (strlen(buffer) + strlen(title) + 5 > size) return -1;
  SafeAppend(buffer, size, title);
  SafeAppend(buffer, size, ".bch");
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Profile services

void PlayerFile::TranslateQuickChats() {
  for (StringSetting &chat : quickChat) {
    char text[Dictionary::RESULT_CHARS + 1];
    SafeCopy(text, dictionary.Translate(chat.Get()));
    chat.value.Assign(text);
  }
}

namespace {

const char kInstallKey[] = "Software\\Quorral! Games\\ZEK";
const char kMoTeCFoldersKey[] = "SOFTWARE\\MoTeC\\Directories";
const char kMoTeCProgramKey[] = "SOFTWARE\\MoTeC\\i2\\1.0";
// Registry values the profile reads hold at most 255 characters.
enum { REGISTRY_VALUE_CHARS = 256 };

bool IsAbsolutePath(const char *path) { return path[0] == '/' || path[0] == '\\'; }

// A folder of the program's own below the install folder; an absolute one stands alone.
bool BelowInstallFolder(char *out, size_t size, const char *install, const char *folder, const char *name) {
  if (IsAbsolutePath(folder) || !install[0]) return SafeFormat(out, size, "%s%s", folder, name);
  const size_t n = strlen(install);
  return SafeFormat(out, size, "%s%s%s%s", install, IsPathSeparator(install[n - 1]) ? "" : "/", folder, name);
}

}  // namespace

// A new profile takes the quick-chat texts and the default settings kept beside the profiles.
// Nothing here is an error: a profile without them works.
void PlayerFile::InstallProfileFiles() {
  char folder[512], source[1024], target[1024];
  if (GetProfileFolder(folder, sizeof folder) != 0) return;
  if (SafeFormat(source, sizeof source, "%squickChatText.txt", saveFolder.Get()) &&
      SafeFormat(target, sizeof target, "%squickChatText.txt", folder) && Sys_FileExists(source))
    CopyFileBinary(source, target);

  // Relative folders lie below the install folder: the one the registry names, else the
  // program's own.
  char install[1024];
  if (!Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, kInstallKey, "InstallDir", install, REGISTRY_VALUE_CHARS) ||
      !install[0]) {
    if (Sys_ProgramPath(install, sizeof install)) StripFileName(install);
    else install[0] = 0;
  }
  if (!BelowInstallFolder(source, sizeof source, install, saveFolder.Get(), "Settings") ||
      !BelowInstallFolder(target, sizeof target, install, folder, "Settings"))
    return;
  if (!Sys_FolderExists(source)) return;
  const int copied = Sys_CopyFolderTree(source, target);
  TRACE(2, "%d default settings files for the new profile from %s", copied, source);
}

void PlayerFile::AddMoTeCLogFolder() {
  char folder[REGISTRY_VALUE_CHARS];
  if (!Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, kMoTeCFoldersKey, "Logged Data Files", folder, sizeof folder))
    SafeCopy(folder, "MoTeC\\Logged Data");
  AddStringSetting(motecLogFolder, "MoTeC LogFolder", folder, "");
}

// The data-analysis program exists only where the registry names its folder.
void PlayerFile::DetectMoTeCProgram() {
  char folder[REGISTRY_VALUE_CHARS], program[REGISTRY_VALUE_CHARS + 16];
  const bool found = Sys_ReadRegistryValue(SYSREG_LOCAL_MACHINE, kMoTeCProgramKey, "InstallDir", folder, sizeof folder);
  const size_t n = found ? strlen(folder) : 0;
  if (found && SafeFormat(program, sizeof program, "%s%sMoTeC.exe", folder,
                          n && !IsPathSeparator(folder[n - 1]) ? "/" : ""))
    dataAnalysisProgram.Set(program);
  else
    dataAnalysisProgram.Set("");
}

void PlayerFile::SettingsToChampionshipRules() {
  const int m = GAMETYPE_CHAMPIONSHIP;
  ChampionshipRules &r = career.rules;
  r.mechanicalFailures = mechanicalFailures[m].value;
  r.reconnaissance = reconnaissance[m].value;
  r.gridWalkthrough = gridWalkthrough[m].value;
  r.safetyCarThreshold = safetyCarThreshold[m].value;
  r.flagRules = flagRules[m].value;
  r.weather = weather[m].value;
  r.timeScaledWeather = timeScaledWeather[m].value;
  r.qualifyLaps = qualifyLaps[m].value;
  r.raceLaps = raceLaps[m].value;
  r.raceTime = raceTime[m].value;
  r.raceLength = raceLength[m].value;
  r.enduranceRaceLength = enduranceRaceLength.value;
  r.opponents = opponents[m].value;
  r.fuelConsumptionMultiplier = fuelConsumptionMultiplier[m].value;
  r.tireWearMultiplier = tireWearMultiplier[m].value;
  r.speedCompensation = speedCompensation[m].value;
}

// A number read from a file may be no number at all; the setting then keeps its value.
static void SetUnlessNaN(FloatSetting &setting, float value) {
  if (value == value) setting.Set(value);
}

// A record read from a file may hold anything: every value passes its setting's range.
void PlayerFile::ChampionshipRulesToSettings() {
  const int m = GAMETYPE_CHAMPIONSHIP;
  const ChampionshipRules &r = career.rules;
  mechanicalFailures[m].Set(r.mechanicalFailures);
  reconnaissance[m].Set(r.reconnaissance);
  gridWalkthrough[m].Set(r.gridWalkthrough);
  SetUnlessNaN(safetyCarThreshold[m], r.safetyCarThreshold);
  flagRules[m].Set(r.flagRules);
  weather[m].Set(r.weather);
  timeScaledWeather[m].Set(r.timeScaledWeather);
  qualifyLaps[m].Set(r.qualifyLaps);
  raceLaps[m].Set(r.raceLaps);
  raceTime[m].Set(r.raceTime);
  SetUnlessNaN(raceLength[m], r.raceLength);
  SetUnlessNaN(enduranceRaceLength, r.enduranceRaceLength);
  opponents[m].Set(r.opponents);
  fuelConsumptionMultiplier[m].Set(r.fuelConsumptionMultiplier);
  tireWearMultiplier[m].Set(r.tireWearMultiplier);
  speedCompensation[m].Set(r.speedCompensation);
}

int PlayerFile::LoadCareer() {
  char file[PROFILE_PATH_CHARS];
  const bool named = GetCareerPath(file, sizeof file) == 0;
  career.Clear();
  SettingsToChampionshipRules();
  if (named) career.Load(file);
  ChampionshipRulesToSettings();
  return 0;
}

int PlayerFile::SaveCareer() {
  SettingsToChampionshipRules();
  char file[PROFILE_PATH_CHARS], escaped[1024];
  if (GetCareerPath(file, sizeof file) != 0) {
    TRACE(1, "The career record's path does not fit; it is not saved");
    return 0;
  }
  if (EscapePathName(file, escaped, sizeof escaped) && Sys_FileExists(escaped)) DataFile::MakeWritable(escaped);
  career.Save(file);
  return 0;
}

void PlayerFile::UpdateChampionshipStats() {
  const int kind = game.sessionKind;
  if ((kind == SESSION_QUALIFY1 || kind == SESSION_QUALIFY2 || kind == SESSION_RACE) &&
      settingsType.value == GAMETYPE_CHAMPIONSHIP && steward.halfTimeReached)
    career.AwardRacePoints();
}

bool PlayerFile::GetProgressPath(char *buffer, size_t size) const {
  if (!buffer || !size || GetProfileFolder(buffer, size) != 0) return false;
  if (!SafeAppend(buffer, size, "stats.stc")) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

int PlayerFile::GetInactiveSleepTime() const {
  if (netComm.IsDedicatedServer()) return -1;
  if (netComm.IsHost()) return 0;  // a host serves its clients even while in the background
  return inactiveSleepTime.value;
}

void PlayerFile::LoadPassword() {
  if (!onlinePassword.value.IsEmpty()) return;  // an older file still holds it; the next save moves it
  // A profile read without a file of its own has no folder, so no password beside it: the
  // working folder's key file belongs to no profile.
  if (!path[0]) return;
  char folder[512], file[600], secret[256];
  GetProfileFolder(folder, sizeof folder);
  if (!SafeFormat(file, sizeof file, "%s%s", folder, kPasswordFile)) return;
  if (Sys_ReadSecretFile(file, secret, sizeof secret))
    onlinePassword.value.Assign(secret);
  else if (Sys_PathExists(file))
    TRACE(1, "The remembered password %s is not a regular file that can be read; ignored", file);
}

bool PlayerFile::SavePassword() {
  char folder[512], file[600];
  GetProfileFolder(folder, sizeof folder);
  if (!SafeFormat(file, sizeof file, "%s%s", folder, kPasswordFile)) return false;
  if (Sys_PathExists(file) && !Sys_FileExists(file)) {
    // A FIFO or the like in the key file's place: the profile is still saved, without it.
    TRACE(1, "The remembered password %s is not a regular file; the password is not stored", file);
    return true;
  }
  if (onlinePassword.value.IsEmpty()) {
    if (Sys_FileExists(file)) Sys_RemoveFile(file);
    return true;
  }
  const char *secret = onlinePassword.Get();
  if (Sys_WriteSecretFile(file, secret, strlen(secret))) return true;
  TRACE(1, "Cannot store the online password beside the profile");
  return false;
}

}  // namespace ktrn
