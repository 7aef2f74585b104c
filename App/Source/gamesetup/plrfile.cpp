#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "shell/config.h"
#include "gamesetup/dictionary.h"
#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "multiplayer/netcomm.h"
#include "platform/sys_public.h"
#include "platform/sys_files.h"
#include "platform/sys_secret.h"
#include "shell/trace.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "vehicle/dynman.h"

namespace ktrn {

namespace {

PlayerFile *registeringProfile;  // the profile whose constructor is registering settings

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
    : registry(nullptr),
      registering(0),
      readOnly(0),
      saveFolder("UserData\\"),
      seasonFolder("GameData\\"),
      gameDatabase(nullptr),
      forcedAddProfile(0),
      placeholderProfile(0),
      noPlayer(0),
      gamePhase(0),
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

PlayerFile::~PlayerFile() { registry.Clear(); }

const char *PlayerFile::CommentBlock() { return kCommentBlock; }

// ---------------------------------------------------------------------------------------------
// Registry

void PlayerFile::SetRegistering(PlayerFile *profile, bool on) {
  profile->registering = on ? 1 : 0;
  registeringProfile = on ? profile : nullptr;
}

void PlayerFile::Register(Setting &setting) {
  if (registeringProfile == this && registering) registry.Append(&setting, false);
}

void PlayerFile::AddSection(SettingSection &section, const char *name) {
  char key[128];
  snprintf(key, sizeof key, "[ %s ]", name);
  section.key.Assign(key);
  Register(section);
}

void PlayerFile::AddStringSetting(StringSetting &s, const char *key, const char *value, const char *help) {
  s.key.Assign(key);
  s.value.Assign(value ? value : "");
  s.help.Assign(help ? help : "");
  Register(s);
}

// The key, default, range and help of a numeric setting; the value starts at the default.
template <class S, class T> static void FillRanged(S &s, const char *key, T def, T min, T max, const char *help) {
  s.key.Assign(key);
  s.value = s.def = def;
  s.min = min;
  s.max = max;
  s.help.Assign(help);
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

void PlayerFile::ReadAllSettings(DataFile &stream) {
  for (void *item = registry.MoveFirst(); item; item = registry.MoveNext())
    static_cast<Setting *>(item)->ReadFromFile(stream);
}

bool PlayerFile::WriteAllSettings(DataFile &stream, const char *commentBlock) {
  if (commentBlock && !stream.WriteString(commentBlock)) return false;
  for (void *item = registry.MoveFirst(); item; item = registry.MoveNext()) {
    Setting *s = static_cast<Setting *>(item);
    if (s->key.IsEmpty()) continue;
    if (!s->Write(stream)) return false;
  }
  return true;
}

Setting *PlayerFile::FindSetting(const char *key) const {
  if (!key) return nullptr;
  for (PtrListNode *n = registry.head; n; n = n->next) {
    Setting *s = static_cast<Setting *>(n->item);
    if (strcasecmp(s->key.Get(), key) == 0) return s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Typed access by key

static Setting *FindOrReport(const PlayerFile &p, const char *key) {
  Setting *s = p.FindSetting(key);
  if (!s) TRACE(1, "Unknown profile setting %s", key ? key : "(null)");
  return s;
}

static double NumberOf(const Setting *s) {
  switch (s->kind) {
    case SETTING_BOOL: return static_cast<const BoolSetting *>(s)->value;
    case SETTING_INT: return static_cast<const IntSetting *>(s)->value;
    case SETTING_UINT: return static_cast<const UIntSetting *>(s)->value;
    case SETTING_SHORT: return static_cast<const ShortSetting *>(s)->value;
    case SETTING_FLOAT: return static_cast<const FloatSetting *>(s)->value;
    default: return 0.0;
  }
}

bool PlayerFile::GetBool(const char *key) const {
  const Setting *s = FindOrReport(*this, key);
  return s && NumberOf(s) != 0.0;
}

int PlayerFile::GetInt(const char *key) const {
  const Setting *s = FindOrReport(*this, key);
  if (s && s->kind == SETTING_UINT) return (int)static_cast<const UIntSetting *>(s)->value;
  return s ? (int)NumberOf(s) : 0;
}

float PlayerFile::GetFloat(const char *key) const {
  const Setting *s = FindOrReport(*this, key);
  return s ? (float)NumberOf(s) : 0.0f;
}

const char *PlayerFile::GetString(const char *key) const {
  const Setting *s = FindOrReport(*this, key);
  return s && s->kind == SETTING_STRING ? static_cast<const StringSetting *>(s)->Get() : "";
}

int PlayerFile::SetInt(const char *key, int value) {
  Setting *s = FindOrReport(*this, key);
  if (!s) return 0;
  switch (s->kind) {
    case SETTING_BOOL: {
      BoolSetting *b = static_cast<BoolSetting *>(s);
      return b->Set(value < 0 ? 0 : value > 255 ? 255 : (uint8_t)value);
    }
    case SETTING_INT: return static_cast<IntSetting *>(s)->Set(value);
    case SETTING_UINT: return (int)static_cast<UIntSetting *>(s)->Set((uint32_t)value);
    case SETTING_SHORT: return static_cast<ShortSetting *>(s)->Set((uint16_t)value);
    case SETTING_FLOAT: return (int)static_cast<FloatSetting *>(s)->Set((float)value);
    default: TRACE(1, "Profile setting %s holds no number", key); return 0;
  }
}

float PlayerFile::SetFloat(const char *key, float value) {
  Setting *s = FindOrReport(*this, key);
  if (!s) return 0.0f;
  if (s->kind == SETTING_FLOAT) return static_cast<FloatSetting *>(s)->Set(value);
  return (float)SetInt(key, (int)value);
}

void PlayerFile::SetString(const char *key, const char *value) {
  Setting *s = FindOrReport(*this, key);
  if (!s || !value) return;
  if (s->kind != SETTING_STRING) {
    TRACE(1, "Profile setting %s holds no text", key);
    return;
  }
  static_cast<StringSetting *>(s)->value.Assign(value);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void PlayerFile::ParseCommandLine(const char *commandLine) {
  if (commandLine && FindTextNoCase(commandLine, "noPlayer")) noPlayer = 1;
  if (commandLine && FindTextNoCase(commandLine, "+gentelem")) dynMan.setupGeneration = SETUP_GENERATION_REQUESTED;
}

void PlayerFile::UseConfiguration() {
  saveFolder.Assign(config.saveDir.Get());
  seasonFolder.Assign(config.seasonDir.Get());
  objectDetail = config.objDetail;
  gridSize = config.ClampGridSize();
}

GRes PlayerFile::Enter() {
  TRACE(2, "Entered PlayerFile::Enter()");
  UseConfiguration();
  FindOrCreateProfile();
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
  return Load(apply ? 1 : 0);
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
// outside it.
static bool IsSafeProfileName(const char *name) {
  if (!name || !name[0] || strlen(name) > 64) return false;
  if (strchr(name, '\\') || strchr(name, '/') || strstr(name, "..")) return false;
  return true;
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
  CreateDirectoryPath(escaped);
  if (MakeProfilePath(name, path, sizeof path) != 0) return -1;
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

int PlayerFile::Load(int) {
  char escaped[1024];
  if (!EscapePathName(path, escaped, sizeof escaped)) return -1;
  SysFileInfo info;
  if (Sys_GetFileInfo(escaped, &info) && info.readOnly) readOnly = 1;
  DataFile file;
  if (!file.OpenRead(escaped, true)) {
    TRACE(1, "Cannot read the profile %s", path);
    return -1;
  }
  char plain[PROFILE_PATH_CHARS];
  if (UnescapeFileName(path, plain, sizeof plain)) SafeCopy(path, plain);

  // The bindings get the preset's values first: a file without binding lines keeps them.
  ApplyBasicControls(firstControllerConnected ? 2 : 1, 0);
  ReadAllSettings(file);
  file.Close();
  ClearDuplicateBindings();  // the file's own bindings obey the one-input-one-control rule too
  if (gearSelectButtonHold.value && optionsNumControls.value < 32) optionsNumControls.Set(32);
  trackDatabase.SelectByFile(trackFile.Get());
  ApplyOpponentCount();
  LoadPassword();
  ComputeDrivingAids();
  SetGameType(settingsType.value);
  setupManager.autoLoad.LoadForProfile(path);
  return 0;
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
  char escaped[1024], temp[1024];
  if (!EscapePathName(path, escaped, sizeof escaped) || !CopyIfFits(temp, sizeof temp, escaped)) return -1;
  StripExtension(temp);
  if (!SafeAppend(temp, sizeof temp, ".TMP")) return -1;
  bool quiet = gamePhase == PHASE_RUN;
  if (!quiet) TRACE(2, "Attempting to save to %s", temp);

  // The new file is written in full beside the old one and only then put in its place, so a
  // failed write never costs the player the profile he has.
  bool ok = WriteProfileFile(temp);
  if (ok) ok = SavePassword();
  int renamed = -1;
  if (ok) {
    renamed = Sys_RenameFile(temp, escaped) ? 0 : -1;
    if (!quiet) TRACE(2, "Retcode: %d for renaming to %s", renamed, escaped);
  }
  if (!ok || renamed != 0) {
    Sys_RemoveFile(temp);
    TRACE(1, "Saving the profile %s failed; the old file is kept", path);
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
  SafeCopy(buffer, escaped, size - 1);
  StripFileName(buffer);
  return 0;
}

const char *PlayerFile::GetPlayerName(char *buffer, size_t size) const {
  if (!buffer || !size) return buffer;
  SafeCopy(buffer, GetFileNamePart(path), size - 1);
  char *ext = (char *)FindTextNoCase(buffer, ".PLR");
  if (ext) *ext = 0;
  return buffer;
}

int PlayerFile::GetCareerPath(char *buffer, size_t size) const {
  if (!buffer || !size) return -1;
  char folder[512], title[PROFILE_PATH_CHARS];
  GetProfileFolder(folder, sizeof folder);
  SafeCopy(title, gdb.Get());
  StripExtension(title);
  if (!SafeFormat(buffer, size, "%s%s.bch", folder, title)) {
    buffer[0] = 0;
    return -1;
  }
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

void PlayerFile::InstallProfileFiles() {
  char source[512], folder[240], target[512];
  GetProfileFolder(folder, sizeof folder);
  if (SafeFormat(source, sizeof source, "%squickChatText.txt", saveFolder.Get()) &&
      SafeFormat(target, sizeof target, "%squickChatText.txt", folder) && Sys_FileExists(source))
    CopyFileBinary(source, target);
  // The default settings folder comes from the installation folder in the registry, which
  // this program does not keep: a new profile starts without it.
}

void PlayerFile::AddMoTeCLogFolder() { AddStringSetting(motecLogFolder, "MoTeC LogFolder", "MoTeC\\Logged Data", ""); }

void PlayerFile::DetectMoTeCProgram() {
  // No data-analysis program is registered on this system.
  na13.value.Assign("");
}

int PlayerFile::GetInactiveSleepTime() const {
  if (netComm.IsDedicatedServer()) return -1;
  if (netComm.IsHost()) return 0;  // a host serves its clients even while in the background
  return inactiveSleepTime.value;
}

void PlayerFile::LoadPassword() {
  if (!onlinePassword.value.IsEmpty()) return;  // an older file still holds it; the next save moves it
  char folder[512], file[600], secret[256];
  GetProfileFolder(folder, sizeof folder);
  if (SafeFormat(file, sizeof file, "%s%s", folder, kPasswordFile) && Sys_ReadSecretFile(file, secret, sizeof secret))
    onlinePassword.value.Assign(secret);
}

bool PlayerFile::SavePassword() {
  char folder[512], file[600];
  GetProfileFolder(folder, sizeof folder);
  if (!SafeFormat(file, sizeof file, "%s%s", folder, kPasswordFile)) return false;
  if (onlinePassword.value.IsEmpty()) {
    if (Sys_FileExists(file)) Sys_RemoveFile(file);
    return true;
  }
  const char *secret = onlinePassword.Get();
  if (Sys_WriteSecretFile(file, secret, strlen(secret))) return true;
  TRACE(1, "Cannot store the online password beside the profile");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Driving aids

namespace {
struct AidRow {
  int aid;
  IntSetting PlayerFile::*setting;
};
const AidRow kAids[] = {
    {0, &PlayerFile::throttleControl}, {1, &PlayerFile::antilockBrakes}, {2, &PlayerFile::stabilityControl},
    {5, &PlayerFile::invulnerability}, {6, &PlayerFile::na8},            {7, &PlayerFile::na3},
    {8, &PlayerFile::na5},             {9, &PlayerFile::na6},            {10, &PlayerFile::na7},
};
const AidRow *FindAid(int aid) {
  for (const AidRow &row : kAids)
    if (row.aid == aid) return &row;
  return nullptr;
}
}  // namespace

void PlayerFile::ComputeDrivingAids() {
  // Until the difficulty database is read, every limit is its setting's own maximum.
  for (const AidRow &row : kAids) aidLimit[row.aid] = (this->*row.setting).max;
  na6.Set(aidLimit[9]);
  na8.Set(aidLimit[6]);
}

int PlayerFile::GetDrivingAidLevel(int aid, uint8_t *out, bool limitOnly) const {
  const AidRow *row = FindAid(aid);
  int level;
  if (!row) {
    level = limitOnly ? 3 : 0;
  } else {
    int chosen = (this->*row->setting).value;
    level = limitOnly ? aidLimit[aid] : (chosen < aidLimit[aid] ? chosen : aidLimit[aid]);
  }
  if (out) *out = (uint8_t)level;
  return level;
}

bool PlayerFile::IsDrivingAidOff(int aid) const {
  const AidRow *row = FindAid(aid);
  return row && aidLimit[aid] == 0;
}

bool PlayerFile::IsDrivingAidOn(int aid) const {
  const AidRow *row = FindAid(aid);
  if (row && aidLimit[aid] == 0) return false;
  if (settingsType.value == GAMETYPE_MULTIPLAYER) return (((uint32_t)multiAllowedAids.value >> (aid & 31)) & 1u) != 0;
  return true;
}

void PlayerFile::SetAidAllowed(int aid, bool allowed) {
  if (settingsType.value != GAMETYPE_MULTIPLAYER) return;
  uint32_t mask = (uint32_t)multiAllowedAids.value;
  uint32_t bit = 1u << (aid & 31);
  mask = allowed ? (mask | bit) : (mask & ~bit);
  multiAllowedAids.Set((int32_t)mask);
}

}  // namespace ktrn
