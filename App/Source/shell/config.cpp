#include "shell/config.h"

#include "multiplayer/netcomm.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

enum Section { SECTION_NONE, SECTION_COMPONENTS, SECTION_INSTALL, SECTION_AUTOLAUNCH, SECTION_VERSION };

// The value of a KEY=value line as written: the text after the first "=", or the text between
// the first pair of double quotes. Case and inner blanks are kept; a comment after "//"
// outside quotes, the line end and surrounding blanks are not.
void RawValue(const char *raw, char *out, size_t outSize) {
  out[0] = 0;
  const char *p = strchr(raw, '=');
  if (!p) return;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char *q = strchr(p, '"');
  const char *comment = strstr(p, "//");
  if (q && (!comment || q < comment)) {
    const char *close = strchr(q + 1, '"');
    size_t n = close ? static_cast<size_t>(close - (q + 1)) : strlen(q + 1);
    if (n >= outSize) n = outSize - 1;
    memcpy(out, q + 1, n);
    out[n] = 0;
    return;
  }
  size_t n = comment ? static_cast<size_t>(comment - p) : strlen(p);
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
  if (n >= outSize) n = outSize - 1;
  memcpy(out, p, n);
  out[n] = 0;
}

// Text values are written in double quotes when the bare form would not read back: a "//"
// would start a comment, and blanks at either end (a carriage return at the end, too) would be
// trimmed.
bool NeedsQuotes(const char *value) {
  const size_t n = strlen(value);
  if (strstr(value, "//")) return true;
  if (n == 0) return false;
  const char first = value[0], last = value[n - 1];
  return first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == '\r' || last == '\n';
}

// True when KEY=value and its line break fit the 256-character line the file is read with.
bool FitsOnALine(const char *key, const char *value) {
  return strlen(key) + 1 + strlen(value) + (NeedsQuotes(value) ? 2 : 0) + 1 < 256;
}

// Every key of the file, in the order it is written; reading and writing both go by this
// table, so no key can be read that is not written back.
enum KeyKind {
  KEY_FOLDER,      // text; a backslash is added when missing
  KEY_TEXT,        // text as written (quoted when its bare form would not read back)
  KEY_GUID,        // text, upper-cased before its first comma
  KEY_INT,         // whole number in the int range
  KEY_GRID,        // whole number, clamped to 0..16 when read
  KEY_FLAG,        // whole number; any nonzero value is 1
  KEY_CIPHER_KEY,  // 32 bits, given signed or unsigned, as the tool's --key takes them
  KEY_MODE,        // auto-launch mode by name
  KEY_SECONDS,     // whole seconds
  KEY_CYCLE,       // replay cycling flag
  KEY_REPLAYS,     // one line per replay file
  KEY_VERSION,     // a number with a fraction, upper-cased before its first comma
};

struct ConfigKey {
  int section;
  const char *name;
  int kind;
  DynString Config::*text;      // folders and texts
  int Config::*number;          // whole numbers
  unsigned char Config::*flag;  // flags
  bool userFolder;              // moved to the user's own folder when the program's folder is read-only
};

#define FOLDER(name, field, user) {SECTION_COMPONENTS, name, KEY_FOLDER, &Config::field, nullptr, nullptr, user}
#define NUMBER(name, kind, field) {SECTION_COMPONENTS, name, kind, nullptr, &Config::field, nullptr, false}
#define FLAG(name, field) {SECTION_COMPONENTS, name, KEY_FLAG, nullptr, nullptr, &Config::field, false}
const ConfigKey kKeys[] = {
    FOLDER("SEASONDIR", seasonDir, false),
    FOLDER("CHAMPIONSHIPOFFICIALDIR", championshipOfficialDir, false),
    FOLDER("CHAMPIONSHIPCUSTOMDIR", championshipCustomDir, false),
    FOLDER("SOUNDDIR", soundDir, false),
    FOLDER("VEHICLESOUND", vehicleSound, false),
    FOLDER("OPTIONSANIM", optionsAnim, false),
    FOLDER("OPTIONSFLAGS", optionsFlags, false),
    FOLDER("OPTIONSSOUNDS", optionsSounds, false),
    FOLDER("OPTIONSDIR", optionsDir, false),
    FOLDER("REPLAYDIR", replayDir, true),
    FOLDER("TIMETRIALDIR", timeTrialDir, true),
    FOLDER("DRIVINGSCHOOLDIR", drivingSchoolDir, true),
    FOLDER("MOVIEDIR", movieDir, false),
    FOLDER("TRACKSDIR", tracksDir, false),
    FOLDER("PITSDIR", pitsDir, false),
    FOLDER("VEHICLESDIR", vehiclesDir, false),
    FOLDER("DRIVERSDIR", driversDir, false),
    FOLDER("LOGDIR", logDir, true),
    FOLDER("SAVEDIR", saveDir, true),
    {SECTION_COMPONENTS, "PROFILE", KEY_TEXT, &Config::profile, nullptr, nullptr, false},
    FOLDER("MUSICDIR", musicDir, false),
    FOLDER("CAMERAEDITORRESOURCEDIR", cameraEditorResourceDir, false),
    NUMBER("GRIDSIZE", KEY_GRID, gridSize),
    NUMBER("CPURATING", KEY_INT, cpuRating),
    NUMBER("SYSTEMRAM", KEY_INT, systemRam),
    NUMBER("VIDEORAM", KEY_INT, videoRam),
    NUMBER("OBJDETAIL", KEY_INT, objDetail),
    NUMBER("TEXDETAIL", KEY_INT, texDetail),
    {SECTION_COMPONENTS, "VIDEOGUID", KEY_GUID, &Config::videoGuid, nullptr, nullptr, false},
    NUMBER("VIDEODRIVER", KEY_INT, videoDriver),
    NUMBER("VIDEOMODE", KEY_INT, videoMode),
    NUMBER("VIDEOREFRESH", KEY_INT, videoRefresh),
    FLAG("WINDOWEDMODE", windowedMode),
    FLAG("RUNBENCHMARKS", runBenchmarks),
    NUMBER("FSAA", KEY_INT, fsaa),
    FLAG("VSYNC", vsync),
    NUMBER("SHADERLEVEL", KEY_INT, shaderLevel),
    NUMBER("CIPHERKEY", KEY_CIPHER_KEY, cipherKey),
    {SECTION_INSTALL, "INSTALLFROM", KEY_FOLDER, &Config::installFrom, nullptr, nullptr, false},
    {SECTION_INSTALL, "INSTALLTO", KEY_FOLDER, &Config::installTo, nullptr, nullptr, false},
    {SECTION_AUTOLAUNCH, "MODE", KEY_MODE, nullptr, &Config::autoLaunchMode, nullptr, false},
    {SECTION_AUTOLAUNCH, "LAUNCHTIME", KEY_SECONDS, nullptr, nullptr, nullptr, false},
    {SECTION_AUTOLAUNCH, "VCRCYCLE", KEY_CYCLE, nullptr, nullptr, nullptr, false},
    {SECTION_AUTOLAUNCH, "VCRFILE", KEY_REPLAYS, nullptr, nullptr, nullptr, false},
    {SECTION_AUTOLAUNCH, "IPADDRESS", KEY_TEXT, &Config::ipAddress, nullptr, nullptr, false},
    {SECTION_VERSION, "VERSION", KEY_VERSION, nullptr, nullptr, nullptr, false},
};
#undef FOLDER
#undef NUMBER
#undef FLAG
const int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
const char *const kSectionNames[] = {"", "[COMPONENTS]", "[INSTALL]", "[AUTOLAUNCH]", "[VERSION]"};

// Launch times are kept as a float: whole seconds beyond 2^24 would not come back whole.
const long long kMaxLaunchSeconds = 16777216;

// A whole number as the file gives it ("12" or "(12)"; anything after it is ignored) within
// [low, high]: 1, 0 when it is no number, -1 when it is out of the range.
int ParseWhole(const char *text, long long low, long long high, long long *out) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '(') ++p;
  const char *digits = p;
  if (*digits == '-' || *digits == '+') ++digits;
  if (*digits < '0' || *digits > '9') return 0;
  errno = 0;
  char *end;
  const long long v = strtoll(p, &end, 10);
  if (errno == ERANGE || v < low || v > high) return -1;
  *out = v;
  return 1;
}

// True when the normalised line's first key is the name.
bool IsKey(const KeyReader &kr, const char *name) {
  const size_t n = strlen(name);
  return CompareNoCaseN(kr.line, name, n) == 0 && kr.line[n] == '=';
}

// The upper-cased text before the first comma.
void UpperBeforeComma(char *text) {
  if (char *comma = strchr(text, ',')) *comma = 0;
  for (char *p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// Reads one line into the reader: 1 read, 0 at the end, -1 when the line is longer than the
// reader takes (the whole line is skipped).
int ReadConfigLine(DataFile &in, KeyReader &kr) {
  char buffer[KeyReader::kBufferSize];
  if (!in.ReadLine(buffer, sizeof buffer)) return 0;
  bool tooLong = false;
  // A piece without its line feed that fills the buffer is the start of a longer line.
  while (!strchr(buffer, '\n') && strlen(buffer) == sizeof buffer - 1) {
    tooLong = true;
    if (!in.ReadLine(buffer, sizeof buffer)) break;
  }
  if (tooLong || !kr.SetLine(buffer)) {
    kr.SetLine("");
    return -1;
  }
  return 1;
}

bool FileExists(const char *path) { return Sys_FileExists(path); }

}  // namespace

Config::Config() { SetDefaults(); }

void Config::SetDefaults() {
  fileName.Set("Config.ini");
  seasonDir.Set("GameData\\");
  championshipOfficialDir.Set("Championships\\Official\\");
  championshipCustomDir.Set("Championships\\Custom\\");
  soundDir.Set("GameData\\Sounds\\");
  vehicleSound.Set("GameData\\Sounds\\");
  optionsAnim.Set("UIData\\Movies\\");
  optionsFlags.Set("UIData\\Icons\\");
  optionsSounds.Set("UIData\\UISounds\\");
  optionsDir.Set("UIData\\");
  replayDir.Set("ReplayData\\");
  timeTrialDir.Set("TimeTrial\\");
  drivingSchoolDir.Set("GameData\\DrivingSchool\\");
  movieDir.Set("MovieFiles\\");
  tracksDir.Set("Locations\\");
  pitsDir.Set("Scripts\\");
  vehiclesDir.Set("Teams\\");
  driversDir.Set("Talent\\");
  logDir.Set("UserData\\Log\\");
  saveDir.Set("UserData\\");
  profile.Set("");
  musicDir.Set("Music\\");
  installFrom.Set("");
  installTo.Set("");
  cameraEditorResourceDir.Set("DevFiles\\CamEd\\");
  spareText.Set("");
  videoGuid.Set("");
  videoDriver = 0;
  videoMode = 0;
  videoRefresh = 0;
  gridSize = 50;
  cpuRating = 1;
  systemRam = 0;
  videoRam = 0;
  windowedMode = 0;
  runBenchmarks = 1;
  vsync = 0;
  objDetail = 1;
  texDetail = 1;
  fsaa = 0;
  spareInt = 1;
  version = -1.0f;
  shaderLevel = 0;
  cipherKey = CIPHER_BUILTIN_KEY;
  autoLaunchMode = AUTOLAUNCH_OFF;
  launchTime = 600.0f;
  vcrCycle = false;
  vcrFiles.clear();
  ipAddress.Set("");
  userMode = false;
  serverLogDir[0] = 0;
  serverLogDirMade = false;
  foreignFile.Set("");
}

const char *Config::GetLogDir(bool asConfigured) {
  if (asConfigured) return logDir.Get();
  if (!serverLogDirMade) {
    char folder[sizeof serverLogDir];
    SafeCopy(folder, logDir.Get());
    const size_t n = strlen(folder);
    if (n > 0) folder[n - 1] = 0;
    if (!SafeAppend(folder, sizeof folder, "_Dedicated\\")) {
      TRACE(1, "Server log folder name too long: %s", logDir.Get());
      SafeCopy(folder, "Log_Dedicated\\");
    }
    SafeCopy(serverLogDir, folder);
    serverLogDirMade = true;
  }
  return serverLogDir;
}

void Config::SetDirectory(DynString &folder, const char *value) {
  folder.Set(value ? value : "");
  folder.EnsureTrailingBackslash();
}

void Config::ParseCommandLine(const char *commandLine) {
  if (!commandLine) return;
  const char *at = strstr(commandLine, "config=");
  if (!at) return;
  const char *name = at + 7;
  size_t n = 0;
  while (name[n] && name[n] != ' ' && name[n] != '\t' && name[n] != '\n' && name[n] != '\r') ++n;
  if (n == 0) return;
  if (n > 79) {
    TRACE(1, "Configuration file name after \"config=\" is longer than 79 characters; ignored");
    fprintf(stderr, "Configuration file name after \"config=\" is longer than 79 characters; ignored\n");
    return;
  }
  char buffer[80];
  memcpy(buffer, name, n);
  buffer[n] = 0;
  fileName.Set(buffer);
}

int Config::ClampGridSize() {
  if (gridSize > 16) gridSize = 16;
  return gridSize;
}

bool Config::PrefixInstallPath(char *path) {
  if (!path || installFrom.IsEmpty()) return false;
  char joined[1024];
  if (!SafeFormat(joined, sizeof joined, "%s%s", installFrom.Get(), path)) {
    TRACE(1, "Install path too long: %s%s", installFrom.Get(), path);
    return false;
  }
  memcpy(path, joined, strlen(joined) + 1);
  return true;
}

bool Config::Read(const char *name) {
  // User mode: the working folder cannot take the user's files, so they live in the
  // per-user folder, and so does the configuration.
  userMode = false;
  userFolderFailure.Set("");
  char home[1024];
  Sys_UserDataFolder(home, sizeof home);
  if (!lookOnly && !Sys_IsFolderWritable(".") && home[0]) {
    userMode = true;
    // The configuration the installation has ("Config.ini", or the one "config=" named) is
    // read from the working folder the first time; the user's own copy of it, under the same
    // file name, is what is read and written from then on.
    const DynString installed(fileName);
    char userConfig[1024];
    if (!SafeFormat(userConfig, sizeof userConfig, "%s%s", home, GetFileNamePart(installed.Get()))) {
      TRACE(1, "User data folder name too long: %s", home);
      userMode = false;
    } else {
      if (!Sys_FolderExists(home)) CreateDirectoryPath(home);
      userDataDir.Set(home);
      fileName.Set(userConfig);
      if (!FileExists(userConfig) && FileExists(installed.Get())) CopyFileBinary(installed.Get(), userConfig);
    }
  }

  const char *file = name ? name : fileName.Get();
  const Config before = *this;  // what stays when the file turns out damaged
  DataFile in;
  if (!in.OpenRead(file, true)) {
    if (in.failReason[0]) {
      // Something is there that is no file to read (a FIFO, a device): left alone, also at the end.
      TRACE(1, "Config file \"%s\" ignored: %s", file, in.failReason);
      foreignFile.Set(file);
      return false;
    }
    if (lookOnly) return false;  // the defaults stand
    if (!Write(file)) {
      TRACE(1, "Could not create config file \"%s\"", file);
      return false;
    }
    if (!in.OpenRead(file, true)) {
      TRACE(1, "Successfully created, but could not subsequently load \"%s\"", file);
      return false;
    }
  }

  // A text is taken only when its line can be written back as read; otherwise the next
  // rewrite would drop the key. A folder is judged with its backslash.
  auto SetText = [&](const char *key, DynString &field, const char *text) {
    if (!FitsOnALine(key, text)) {
      TRACE(1, "%s in \"%s\" is too long for its line; \"%s\" kept", key, file, field.Get());
      return;
    }
    field.Set(text);
  };
  auto SetFolder = [&](const char *key, DynString &field, const char *folder) {
    DynString candidate;
    SetDirectory(candidate, folder);
    SetText(key, field, candidate.Get());
  };
  // A number out of its range, or no number, leaves the value as it was.
  auto Whole = [&](const ConfigKey &k, const char *text, long long low, long long high, long long *out) {
    const int got = ParseWhole(text, low, high, out);
    if (got < 0) TRACE(1, "%s=%s in \"%s\" is out of range (%lld to %lld); ignored", k.name, text, file, low, high);
    if (got == 0) TRACE(1, "%s=%s in \"%s\" is not a number; ignored", k.name, text, file);
    return got > 0;
  };
  auto ReadKey = [&](const ConfigKey &k, const char *text) {
    long long n;
    switch (k.kind) {
      case KEY_FOLDER: SetFolder(k.name, this->*k.text, text); break;
      case KEY_TEXT: SetText(k.name, this->*k.text, text); break;
      case KEY_GUID: {
        char guid[KeyReader::kBufferSize];
        SafeCopy(guid, text);
        UpperBeforeComma(guid);
        SetText(k.name, this->*k.text, guid);
        break;
      }
      case KEY_INT:
        if (Whole(k, text, INT_MIN, INT_MAX, &n)) this->*k.number = static_cast<int>(n);
        break;
      case KEY_GRID:
        if (Whole(k, text, INT_MIN, INT_MAX, &n)) this->*k.number = n < 0 ? 0 : n > 16 ? 16 : static_cast<int>(n);
        break;
      case KEY_FLAG:
        if (Whole(k, text, INT_MIN, INT_MAX, &n)) this->*k.flag = n != 0;
        break;
      case KEY_CIPHER_KEY:
        if (Whole(k, text, INT_MIN, UINT32_MAX, &n)) this->*k.number = static_cast<int>(static_cast<uint32_t>(n));
        break;
      case KEY_MODE: autoLaunchMode = AutoLaunch::ModeFromName(text); break;
      case KEY_SECONDS:
        if (Whole(k, text, -kMaxLaunchSeconds, kMaxLaunchSeconds, &n)) launchTime = static_cast<float>(n);
        break;
      case KEY_CYCLE:
        if (Whole(k, text, INT_MIN, INT_MAX, &n)) vcrCycle = n != 0;
        break;
      case KEY_REPLAYS:
        if (!text[0]) break;
        if (!FitsOnALine(k.name, text))
          TRACE(1, "%s in \"%s\" is too long for its line; ignored", k.name, file);
        else
          vcrFiles.emplace_back(text);
        break;
      case KEY_VERSION: {
        char number[KeyReader::kBufferSize];
        SafeCopy(number, text);
        UpperBeforeComma(number);
        version = static_cast<float>(atof(number));
        break;
      }
    }
  };

  KeyReader kr;
  int section = SECTION_NONE;
  char raw[KeyReader::kBufferSize];
  char value[KeyReader::kBufferSize];
  // Whether this is a configuration at all: a file named on the command line may be anything.
  bool anySection = false, anyText = false;
  for (;;) {
    const int got = ReadConfigLine(in, kr);
    if (got == 0) break;
    if (got < 0) {
      anyText = true;
      TRACE(1, "Line longer than %d characters in \"%s\" ignored", KeyReader::kMaxLine, file);
      continue;
    }
    SafeCopy(raw, kr.line);
    const int kind = kr.ParseLine();
    if (kind != KEYLINE_EMPTY) anyText = true;
    if (section == SECTION_NONE) {
      if (strstr(raw, "[COMPONENTS]"))
        section = SECTION_COMPONENTS;
      else if (strstr(raw, "[INSTALL]"))
        section = SECTION_INSTALL;
      else if (strstr(raw, "[AUTOLAUNCH]"))
        section = SECTION_AUTOLAUNCH;
      else if (strstr(raw, "[VERSION]"))
        section = SECTION_VERSION;
      anySection = anySection || section != SECTION_NONE;
      continue;
    }
    if (kind == KEYLINE_EMPTY) {
      section = SECTION_NONE;
      continue;
    }
    // Nothing in this file opens a block, so a key line ending in '}' (an adapter's
    // "{...}" identifier) is a key line like any other.
    if (kind != KEYLINE_DATA && !(kind == KEYLINE_CLOSE_BRACE && strchr(raw, '='))) continue;
    RawValue(raw, value, sizeof value);

    for (const ConfigKey &k : kKeys) {
      if (k.section != section) continue;
      // Texts are the line's first key; numbers may also stand as a later pair of the line.
      const bool isText = k.kind == KEY_FOLDER || k.kind == KEY_TEXT || k.kind == KEY_GUID || k.kind == KEY_MODE ||
                          k.kind == KEY_REPLAYS || k.kind == KEY_VERSION;
      if (isText ? !IsKey(kr, k.name) : !kr.FindKey(k.name)) continue;
      ReadKey(k, isText ? value : kr.token);
      if (isText) break;
    }
  }
  if (in.ReadFailed()) {
    // Half a configuration is no configuration: the values stay as they were, and the file is
    // left for the user to mend rather than replaced by defaults.
    TRACE(1, "Config file \"%s\" not loaded: %s; it will not be rewritten", file, in.failReason);
    const DynString damaged(file);  // file may point into a text the restore replaces
    *this = before;
    foreignFile = damaged;
    return false;
  }
  in.Close();
  // Text without one known section is some other file: it keeps every byte, and as no key of
  // it was taken, the settings are what they were. (A file holding only the data-file header,
  // or nothing, is an empty configuration.)
  if (anyText && !anySection) {
    TRACE(1, "\"%s\" holds no configuration: read as empty, and it will not be rewritten", file);
    foreignFile.Set(file);
    return true;
  }
  if (userMode) {
    MoveUserFolders(file);
    Write();
  }
  return true;
}

bool Config::ReadWithoutWriting() {
  lookOnly = true;
  const bool read = Read();
  lookOnly = false;
  return read;
}

void Config::MoveUserFolders(const char *file) {
  // A folder that holds another one is made first: its copy brings the inner one with it.
  int order[kKeyCount];
  int count = 0;
  for (int i = 0; i < kKeyCount; ++i)
    if (kKeys[i].userFolder) order[count++] = i;
  std::stable_sort(order, order + count, [this](int a, int b) {
    return strlen((this->*kKeys[a].text).Get()) < strlen((this->*kKeys[b].text).Get());
  });
  const DynString *failed[kKeyCount];
  int failures = 0;
  for (int n = 0; n < count; ++n) {
    const ConfigKey &k = kKeys[order[n]];
    DynString &folder = this->*k.text;
    // A folder the file already names in full (the user's own, from an earlier start) stays.
    if (folder.IsEmpty() || IsPathSeparator(folder.Get()[0])) continue;
    // Inside a folder that could not be copied: made now, it would make that one seem done.
    bool inFailed = false;
    for (int f = 0; f < failures && !inFailed; ++f)
      inFailed = CompareNoCaseN(folder.Get(), failed[f]->Get(), strlen(failed[f]->Get())) == 0;
    if (inFailed) continue;
    char userFolder[1024];
    if (!SafeFormat(userFolder, sizeof userFolder, "%s%s", userDataDir.Get(), folder.Get()) ||
        !FitsOnALine(k.name, userFolder)) {
      TRACE(1, "%s of \"%s\" cannot move to the user folder %s: the name is too long", k.name, file, userDataDir.Get());
      continue;
    }
    // Made from the program's folder only the first time; later starts find it.
    if (!Sys_FolderExists(userFolder)) {
      if (Sys_FolderExists(folder.Get())) {
        char why[512];
        if (Sys_CopyFolderWhole(folder.Get(), userFolder, why, sizeof why) < 0) {
          char text[1024];
          SafeFormat(text, sizeof text, "%s %s cannot be copied into the user folder %s: %s", k.name, folder.Get(),
                     userFolder, why);
          TRACE(1, "%s", text);
          if (userFolderFailure.IsEmpty()) userFolderFailure.Set(text);
          failed[failures++] = &folder;
          continue;
        }
      } else if (!CreateDirectoryPath(userFolder)) {
        TRACE(1, "Cannot make the user folder %s", userFolder);
      }
    }
    folder.Set(userFolder);
  }
  // The server's log folder follows LOGDIR where it went.
  serverLogDirMade = false;
}

int Config::KeyCount() { return kKeyCount; }

const char *Config::KeyName(int index) { return index >= 0 && index < kKeyCount ? kKeys[index].name : nullptr; }

void Config::KeyLines(int index, DynString &out) const {
  out.Set("");
  if (index < 0 || index >= kKeyCount) return;
  const ConfigKey &k = kKeys[index];
  char line[64];
  auto text = [&](const char *value) {
    out.Append(k.name);
    out.Append(NeedsQuotes(value) ? "=\"" : "=");
    out.Append(value);
    out.Append(NeedsQuotes(value) ? "\"\n" : "\n");
  };
  switch (k.kind) {
    case KEY_FOLDER:
    case KEY_TEXT:
    case KEY_GUID: text((this->*k.text).Get()); return;
    case KEY_INT:
    case KEY_CIPHER_KEY: SafeFormat(line, sizeof line, "%s=%d\n", k.name, this->*k.number); break;
    case KEY_GRID: SafeFormat(line, sizeof line, "%s=%d\n", k.name, gridSize > 16 ? 16 : gridSize); break;
    case KEY_FLAG: SafeFormat(line, sizeof line, "%s=%d\n", k.name, this->*k.flag); break;
    case KEY_MODE: SafeFormat(line, sizeof line, "%s=%s\n", k.name, AutoLaunch::ModeName(autoLaunchMode)); break;
    case KEY_SECONDS:
      // Cut to a whole number; a time set while running beyond the range is written as its end.
      SafeFormat(line, sizeof line, "%s=%d\n", k.name,
                 launchTime >= kMaxLaunchSeconds    ? static_cast<int>(kMaxLaunchSeconds)
                 : launchTime <= -kMaxLaunchSeconds ? -static_cast<int>(kMaxLaunchSeconds)
                                                    : static_cast<int>(launchTime));
      break;
    case KEY_CYCLE: SafeFormat(line, sizeof line, "%s=%d\n", k.name, vcrCycle ? 1 : 0); break;
    case KEY_REPLAYS:
      if (vcrFiles.empty()) text("");
      for (const DynString &replayFile : vcrFiles) text(replayFile.Get());
      return;
    case KEY_VERSION: {
      // The last line of the file has no line break.
      char number[400];
      SafeFormat(number, sizeof number, "%s=%f", k.name, version);
      out.Append(number);
      return;
    }
  }
  out.Append(line);
}

bool Config::Write(const char *name) {
  const char *file = name ? name : fileName.Get();
  if (!foreignFile.IsEmpty() && CompareNoCase(file, foreignFile.Get()) == 0) {
    TRACE(1, "\"%s\" is not rewritten: it holds no configuration", file);
    return false;
  }
  // Written beside the old file and put in its place only when complete: a full disk or a
  // crash midway leaves the old file as it was, never a file cut short.
  DataFile out;
  if (!out.OpenReplace(file, 1, true, false)) {
    TRACE(1, "Configuration \"%s\" not written (%s); the old file is kept", file, out.failReason);
    return false;
  }
  ClampGridSize();
  bool ok = true;
  int section = SECTION_NONE;
  DynString lines;
  for (int i = 0; i < kKeyCount && ok; ++i) {
    if (kKeys[i].section != section) {
      section = kKeys[i].section;
      ok = out.WriteString(section == SECTION_COMPONENTS ? "" : "\n") && out.WriteString(kSectionNames[section]) &&
           out.WriteString("\n");
    }
    KeyLines(i, lines);
    // Each line must fit the 256 characters the file is read with; a longer one (a value set
    // while running) is left out whole rather than cut.
    for (const char *line = lines.Get(); *line && ok;) {
      const char *end = strchr(line, '\n');
      const size_t n = end ? static_cast<size_t>(end - line) + 1 : strlen(line);
      if (n > static_cast<size_t>(KeyReader::kMaxLine)) {
        TRACE(1, "Line of \"%s\" longer than %d characters not written: %.40s...", file, KeyReader::kMaxLine, line);
      } else {
        char one[KeyReader::kBufferSize];
        memcpy(one, line, n);
        one[n] = 0;
        ok = out.WriteString(one);
      }
      line += n;
    }
  }
  // Only a file written in full takes the old one's place.
  if (!ok) out.Discard();
  if (!ok || !out.Close()) {
    TRACE(1, "Configuration \"%s\" not written (%s); the old file is kept", file, out.failReason);
    return false;
  }
  return true;
}

}  // namespace ktrn
