#include "shell/config.h"

#include "multiplayer/netcomm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

const char *const modeNames[] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};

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
// would start a comment, and blanks at either end would be trimmed.
bool NeedsQuotes(const char *value) {
  const size_t n = strlen(value);
  return strstr(value, "//") || (n > 0 && (value[0] == ' ' || value[0] == '\t' || value[n - 1] == ' ' || value[n - 1] == '\t'));
}

// True when KEY=value and its line break fit the 256-character line the file is read with.
bool FitsOnALine(const char *key, const char *value) {
  return strlen(key) + 1 + strlen(value) + (NeedsQuotes(value) ? 2 : 0) + 1 < 256;
}

// The folder keys of [COMPONENTS], in the order they are written.
struct FolderKey {
  const char *key;
  DynString Config::*field;
  bool userFolder;  // moved to the user's own folder when the program's folder is read-only
};
const FolderKey kFolderKeys[] = {
    {"SEASONDIR", &Config::seasonDir, false},
    {"CHAMPIONSHIPOFFICIALDIR", &Config::championshipOfficialDir, false},
    {"CHAMPIONSHIPCUSTOMDIR", &Config::championshipCustomDir, false},
    {"SOUNDDIR", &Config::soundDir, false},
    {"VEHICLESOUND", &Config::vehicleSound, false},
    {"OPTIONSANIM", &Config::optionsAnim, false},
    {"OPTIONSFLAGS", &Config::optionsFlags, false},
    {"OPTIONSSOUNDS", &Config::optionsSounds, false},
    {"OPTIONSDIR", &Config::optionsDir, false},
    {"REPLAYDIR", &Config::replayDir, true},
    {"TIMETRIALDIR", &Config::timeTrialDir, true},
    {"DRIVINGSCHOOLDIR", &Config::drivingSchoolDir, true},
    {"MOVIEDIR", &Config::movieDir, false},
    {"TRACKSDIR", &Config::tracksDir, false},
    {"PITSDIR", &Config::pitsDir, false},
    {"VEHICLESDIR", &Config::vehiclesDir, false},
    {"DRIVERSDIR", &Config::driversDir, false},
    {"LOGDIR", &Config::logDir, true},
    {"SAVEDIR", &Config::saveDir, true},
    {"MUSICDIR", &Config::musicDir, false},
    {"CAMERAEDITORRESOURCEDIR", &Config::cameraEditorResourceDir, false},
};

// True when the normalised line's first key is the name.
bool IsKey(const KeyReader &kr, const char *name) {
  const size_t n = strlen(name);
  return strncasecmp(kr.line, name, n) == 0 && kr.line[n] == '=';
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

int AutoLaunchModeFromName(const char *name) {
  if (name)
    for (int i = 0; i < 5; ++i)
      if (!strcasecmp(name, modeNames[i])) return i;
  return AUTOLAUNCH_OFF;
}

const char *AutoLaunchModeName(int mode) { return mode >= 0 && mode < 5 ? modeNames[mode] : modeNames[0]; }

bool CreateDirectoryPath(const char *path) {
  if (!path || !*path) return false;
  char prefix[1024];
  size_t n = strlen(path);
  if (n >= sizeof prefix) n = sizeof prefix - 1;
  bool made = false;
  for (size_t i = 1; i <= n; ++i) {
    if (i == n || IsPathSeparator(path[i])) {
      memcpy(prefix, path, i);
      prefix[i] = 0;
      made = Sys_MakeFolder(prefix);
    }
  }
  return made;
}

void CopyFolderFiles(const char *src, const char *dst) {
  FileList files;
  files.Scan("*.*", false, src && *src ? src : nullptr, false);
  for (bool more = files.First(); more; more = files.Next()) {
    const char *name = files.CurrentName();
    char to[1024];
    if (!name || !SafeFormat(to, sizeof to, "%s%s", dst, name)) continue;
    CopyFileBinary(files.CurrentPath(), to);
  }
}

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
  char home[1024];
  Sys_UserDataFolder(home, sizeof home);
  if (!Sys_IsFolderWritable(".") && home[0]) {
    userMode = true;
    char userConfig[1024];
    if (!SafeFormat(userConfig, sizeof userConfig, "%sConfig.ini", home)) {
      TRACE(1, "User data folder name too long: %s", home);
      userMode = false;
    } else if (!Sys_FolderExists(home)) {
      CreateDirectoryPath(home);
      userDataDir.Set(home);
      fileName.Set(userConfig);
      if (!FileExists(userConfig)) CopyFileBinary("Config.ini", userConfig);
    } else {
      userDataDir.Set(home);
      fileName.Set(userConfig);
    }
  }

  const char *file = name ? name : fileName.Get();
  DataFile in;
  if (!in.OpenRead(file, true)) {
    if (!Write(file)) {
      TRACE(1, "Could not create config file \"%s\"", file);
      return false;
    }
    if (!in.OpenRead(file, true)) {
      TRACE(1, "Successfully created, but could not subsequently load \"%s\"", file);
      return false;
    }
  }

  // A folder is stored with its backslash only when its line can be written back as read;
  // otherwise the next rewrite would drop the key.
  auto SetFolder = [&](const char *key, DynString &field, const char *folder) {
    DynString candidate;
    SetDirectory(candidate, folder);
    if (!FitsOnALine(key, candidate.Get())) {
      TRACE(1, "%s in \"%s\" is too long for its line; %s kept", key, file, field.Get());
      return;
    }
    field.Set(candidate.Get());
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

    if (section == SECTION_COMPONENTS) {
      bool done = false;
      for (const FolderKey &f : kFolderKeys) {
        if (!IsKey(kr, f.key)) continue;
        done = true;
        if (f.userFolder && userMode) {
          // The user's own copy of the folder: made and filled from the program's folder on
          // the first start; from then on the file already names it.
          const char *current = f.field == &Config::logDir && netComm.IsServerProgram()
                                    ? GetLogDir(false)
                                    : (this->*f.field).Get();
          char userFolder[1024];
          if (!SafeFormat(userFolder, sizeof userFolder, "%s%s", userDataDir.Get(), current)) {
            TRACE(1, "User folder name too long: %s%s", userDataDir.Get(), current);
            SetFolder(f.key, this->*f.field, value);
          } else if (!Sys_FolderExists(userFolder)) {
            CreateDirectoryPath(userFolder);
            CopyFolderFiles(current, userFolder);
            SetFolder(f.key, this->*f.field, userFolder);
          } else {
            SetFolder(f.key, this->*f.field, value);
          }
        } else {
          SetFolder(f.key, this->*f.field, value);
        }
        break;
      }
      if (done) continue;
      if (IsKey(kr, "VIDEOGUID")) {
        UpperBeforeComma(value);
        videoGuid.Set(value);
        continue;
      }
      struct IntKey {
        const char *key;
        int *field;
      };
      const IntKey ints[] = {
          {"VIDEODRIVER", &videoDriver}, {"VIDEOMODE", &videoMode}, {"VIDEOREFRESH", &videoRefresh},
          {"CPURATING", &cpuRating},     {"SYSTEMRAM", &systemRam}, {"VIDEORAM", &videoRam},
          {"OBJDETAIL", &objDetail},     {"TEXDETAIL", &texDetail}, {"FSAA", &fsaa},
          {"SHADERLEVEL", &shaderLevel}, {"CIPHERKEY", &cipherKey},
      };
      for (const IntKey &k : ints)
        if (kr.GetInts(k.key, k.field)) {
          done = true;
          break;
        }
      if (done) continue;
      int number;
      if (kr.GetInts("GRIDSIZE", &number)) {
        gridSize = number < 0 ? 0 : number > 16 ? 16 : number;
        continue;
      }
      struct FlagKey {
        const char *key;
        unsigned char *field;
      };
      const FlagKey flags[] = {{"WINDOWEDMODE", &windowedMode}, {"RUNBENCHMARKS", &runBenchmarks}, {"VSYNC", &vsync}};
      for (const FlagKey &k : flags)
        if (kr.GetInts(k.key, &number)) {
          *k.field = number != 0;
          break;
        }
    } else if (section == SECTION_INSTALL) {
      if (IsKey(kr, "INSTALLFROM"))
        SetFolder("INSTALLFROM", installFrom, value);
      else if (IsKey(kr, "INSTALLTO"))
        SetFolder("INSTALLTO", installTo, value);
    } else if (section == SECTION_AUTOLAUNCH) {
      int number;
      if (IsKey(kr, "MODE"))
        autoLaunchMode = AutoLaunchModeFromName(value);
      else if (kr.GetInts("LAUNCHTIME", &number))
        launchTime = static_cast<float>(number);
      else if (kr.GetInts("VCRCYCLE", &number))
        vcrCycle = number != 0;
      else if (IsKey(kr, "VCRFILE")) {
        if (value[0]) vcrFiles.emplace_back(value);
      } else if (IsKey(kr, "IPADDRESS"))
        ipAddress.Set(value);
    } else if (section == SECTION_VERSION) {
      if (IsKey(kr, "VERSION")) {
        UpperBeforeComma(value);
        version = static_cast<float>(atof(value));
      }
    }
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
  if (userMode) Write();
  return true;
}

namespace {

// One line of the file, formatted in a bounded buffer; a line that does not fit is refused.
struct ConfigWriter {
  DataFile &out;
  const char *file;
  bool ok;

  void Line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
      TRACE(1, "Line of \"%s\" longer than 255 characters not written: %.40s...", file, line);
      return;
    }
    if (!out.WriteString(line)) ok = false;
  }

  void Text(const char *key, const char *value) {
    if (NeedsQuotes(value))
      Line("%s=\"%s\"\n", key, value);
    else
      Line("%s=%s\n", key, value);
  }
};

}  // namespace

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
  ConfigWriter w = {out, file, true};
  w.Line("[COMPONENTS]\n");
  for (const FolderKey &f : kFolderKeys) w.Text(f.key, (this->*f.field).Get());
  ClampGridSize();
  w.Line("GRIDSIZE=%d\n", gridSize);
  w.Line("CPURATING=%d\n", cpuRating);
  w.Line("SYSTEMRAM=%d\n", systemRam);
  w.Line("VIDEORAM=%d\n", videoRam);
  w.Line("OBJDETAIL=%d\n", objDetail);
  w.Line("TEXDETAIL=%d\n", texDetail);
  w.Text("VIDEOGUID", videoGuid.Get());
  w.Line("VIDEODRIVER=%d\n", videoDriver);
  w.Line("VIDEOMODE=%d\n", videoMode);
  w.Line("VIDEOREFRESH=%d\n", videoRefresh);
  w.Line("WINDOWEDMODE=%d\n", windowedMode);
  w.Line("RUNBENCHMARKS=%d\n", runBenchmarks);
  w.Line("FSAA=%d\n", fsaa);
  w.Line("VSYNC=%d\n", vsync);
  w.Line("SHADERLEVEL=%d\n", shaderLevel);
  w.Line("CIPHERKEY=%d\n", cipherKey);
  w.Line("\n[INSTALL]\n");
  w.Text("INSTALLFROM", installFrom.Get());
  w.Text("INSTALLTO", installTo.Get());
  w.Line("\n[AUTOLAUNCH]\n");
  w.Line("MODE=%s\n", AutoLaunchModeName(autoLaunchMode));
  w.Line("LAUNCHTIME=%d\n", static_cast<int>(launchTime));
  w.Line("VCRCYCLE=%d\n", vcrCycle ? 1 : 0);
  if (vcrFiles.empty()) w.Line("VCRFILE=\n");
  for (const DynString &replayFile : vcrFiles) w.Text("VCRFILE", replayFile.Get());
  w.Text("IPADDRESS", ipAddress.Get());
  w.Line("\n[VERSION]\n");
  w.Line("VERSION=%f", version);
  // Only a file written in full takes the old one's place.
  if (!w.ok) out.Discard();
  if (!w.ok || !out.Close()) {
    TRACE(1, "Configuration \"%s\" not written (%s); the old file is kept", file, out.failReason);
    return false;
  }
  return true;
}

}  // namespace ktrn
