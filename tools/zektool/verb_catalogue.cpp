// zektool vehicles, tracks and checksums: the game's catalogue as the program builds it in a
// data folder (the vehicle table, the races, the start-up check of the shipped data files),
// so content can be checked without starting the game.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tools/zektool/datafolder.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

// Runs in the data folder as the program would: its Config.ini when it has one, else the
// defaults.
bool EnterDataFolder(const char *folder) {
  // The current folder belongs to the whole process, so from here on each relative path,
  // Config.ini first, is looked up in the data folder. A path given on the command line has to be
  // made absolute before this call.
  if (!Sys_ChangeFolder(folder)) {
    ZekFail("cannot enter %s: %s", folder, strerror(errno));
    return false;
  }
  Sys_FlushPathCache();
  // Defaults go in first, so a folder without Config.ini leaves a complete configuration. A
  // Config.ini that exists but cannot be read is an error and does not fall back to them.
  config.SetDefaults();
  if (Sys_FileExists("Config.ini") && !config.Read("Config.ini")) {
    ZekFail("cannot read %s/Config.ini", folder);
    return false;
  }
  return true;
}

// The tables and the game database as a new profile's start-up makes them; what the loads
// traced goes to stderr.
void LoadCatalogue() {
  // The capture brackets all three loads, so their messages can go to stderr and leave stdout to
  // the rows the verbs print.
  TraceCaptureStart(1);
  trackDatabase.LoadAll();
  vehicleDatabase.LoadAll();
  game.LoadGameDatabase();
  for (const std::string &m : TraceCaptureStop()) fprintf(stderr, "zektool: %s\n", ZekEscaped(m.c_str()).c_str());
}

namespace {

const char kVehiclesUsage[] = "usage: zektool vehicles [--filter TEXT] DATADIR";
const char kTracksUsage[] = "usage: zektool tracks DATADIR";
const char kChecksumsUsage[] = "usage: zektool checksums [--source FILE | --check LIST] DATADIR";

// Prints one row of 14 tab-separated columns. An empty field still gets its tab, so a column keeps
// its position. Only the category buffer is printed; text is there because GetCategory takes a
// second buffer.
void PrintVehicle(const VehicleEntry &e) {
  char category[64], text[64];
  e.GetCategory(category, sizeof category, text, sizeof text, false);
  printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\n", e.number, e.path.Get(), e.driver, e.driver2, e.team,
         e.pitGroup, e.description, e.classes, category, e.physicsFile.Get(), e.headPhysicsFile.Get(),
         e.graphicsFile.Get(), e.soundFile.Get(), e.liveryTextureCount);
}

// The path as a C string literal's contents.
std::string Escaped(const char *text) {
  std::string out;
  for (const char *c = text; *c; ++c) {
    // In a string literal a lone backslash would start an escape sequence and a lone quote would
    // end the text. Data\a.txt therefore comes out as Data\\a.txt.
    if (*c == '\\' || *c == '"') out += '\\';
    out += *c;
  }
  return out;
}

// Needs the data folder to be current already, because the sums are computed while the table is
// being written, and needs file to be absolute for the same reason. Entries follow the index order
// of DataCheckPath.
bool WriteSource(const std::string &file) {
  FILE *f = fopen(file.c_str(), "w");
  if (!f) {
    ZekFail("cannot write %s", file.c_str());
    return false;
  }
  fprintf(f,
          "// The checksums of the shipped data files as the start-up check compares them, written by\n"
          "// \"zektool checksums --source\". A file without a value was missing when this was written,\n"
          "// and the check fails on it.\n"
          "#include \"gamesetup/vehicledatabase.h\"\n\n"
          "namespace ktrn {\n\n"
          "namespace {\n\n"
          "const DataFileSum kSums[DATA_CHECK_FILE_COUNT] = {\n");
  for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
    uint32_t sum = 0;
    const bool found = VehicleDatabase::DataCheckSum(i, &sum);
    // The bool marks a missing file, not the zero, since 0 can also be a real sum. A file with sum
    // 123 gives 123u, true and a missing one gives 0u, false.
    fprintf(f, "    {\"%s\", %uu, %s},\n", Escaped(VehicleDatabase::DataCheckPath(i)).c_str(), found ? sum : 0u,
            found ? "true" : "false");
  }
  fprintf(f,
          "};\n\n"
          "}  // namespace\n\n"
          "const DataFileTable shippedDataFiles = {kSums, DATA_CHECK_FILE_COUNT};\n\n"
          "}  // namespace ktrn\n");
  // The error flag has to be read before fclose ends the stream. The close is tested as well,
  // because text still buffered is written only then.
  const bool written = !ferror(f);
  if (fclose(f) == 0 && written) return true;
  ZekFail("cannot write %s", file.c_str());
  return false;
}

// A table in the printed form: "path<TAB>value" lines, the value a decimal or "missing".
bool ReadTable(const std::string &file, std::vector<std::string> &paths, std::vector<DataFileSum> &sums) {
  FILE *f = fopen(file.c_str(), "r");
  if (!f) {
    ZekFail("cannot read %s", file.c_str());
    return false;
  }
  char line[1024];
  int number = 0;
  bool ok = true;
  std::vector<std::pair<uint32_t, bool>> values;
  while (fgets(line, sizeof line, f)) {
    ++number;
    line[strcspn(line, "\r\n")] = 0;
    // Blank lines are skipped after they are counted, so the number in a message matches the line
    // in the file.
    if (!line[0]) continue;
    // The first tab ends the path. Once it is overwritten with 0, line holds the path alone and
    // value points at the rest.
    char *tab = strchr(line, '\t');
    char *end = nullptr;
    if (!tab) {
      ZekFail("%s line %d: no tab between path and value", file.c_str(), number);
      ok = false;
      break;
    }
    *tab = 0;
    const char *value = tab + 1;
    if (!strcmp(value, "missing")) {
      values.push_back({0u, false});
    } else {
      const unsigned long long v = strtoull(value, &end, 10);
      // Refuses an empty value, trailing characters and anything above 32 bits: 4294967295 passes,
      // 4294967296 does not. The minus needs its own test because strtoull negates modulo 2^64,
      // which would turn -18446744073709551615 into 1.
      if (!*value || *end || v > 0xFFFFFFFFull || value[0] == '-') {
        ZekFail("%s line %d: \"%s\" is neither a checksum nor \"missing\"", file.c_str(), number, value);
        ok = false;
        break;
      }
      values.push_back({uint32_t(v), true});
    }
    paths.push_back(line);
  }
  fclose(f);
  if (!ok) return false;
  // The c_str() pointers are taken only when paths has stopped growing, since a push_back can move
  // the strings. The caller must keep paths alive and unchanged while it uses sums.
  for (size_t i = 0; i < paths.size(); ++i) sums.push_back({paths[i].c_str(), values[i].first, values[i].second});
  return true;
}

// The data folder is the one word left after the options.
const char *TakeFolder(int argc, char **argv, int first, const char *usage) {
  // With no word left, first equals argc and the first test fails, so argv[first] is not looked
  // at. A leading dash there is taken for a misplaced option and gets the usage text.
  if (first != argc - 1 || argv[first][0] == '-') {
    fprintf(stderr, "%s\n", usage);
    return nullptr;
  }
  return argv[first];
}

// The file need not exist, which --source relies on. If the path cannot be resolved it is returned
// as given.
std::string Absolute(const char *path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? std::string(path) : p.string();
}

}  // namespace

// Returns 2 for a wrong command line, 1 when the folder cannot be entered and 0 otherwise. Without
// a filter the rows keep the table's order; with one they follow the selection list.
int VerbVehicles(int argc, char **argv) {
  const char *filter = nullptr;
  int i = 1;
  if (i < argc && !strcmp(argv[i], "--filter")) {
    if (i + 1 >= argc) {
      fprintf(stderr, "%s\n", kVehiclesUsage);
      return 2;
    }
    filter = argv[i + 1];
    i += 2;
  }
  const char *folder = TakeFolder(argc, argv, i, kVehiclesUsage);
  if (!folder) return 2;
  if (!EnterDataFolder(folder)) return 1;
  LoadCatalogue();
  if (!filter) {
    for (int v = 0; v < vehicleDatabase.count; ++v) PrintVehicle(vehicleDatabase.entries[v]);
    return 0;
  }
  SelectionList list;
  list.BuildVehicleList(filter);
  for (int v = 0; v < list.GetCount(); ++v)
    if (const VehicleEntry *e = list.GetVehicle(v)) PrintVehicle(*e);
  return 0;
}

int VerbTracks(int argc, char **argv) {
  const char *folder = TakeFolder(argc, argv, 1, kTracksUsage);
  if (!folder) return 2;
  if (!EnterDataFolder(folder)) return 1;
  LoadCatalogue();
  for (int t = 0; t < trackDatabase.count; ++t) {
    const TrackEntry &e = trackDatabase.entries[t];
    char event[256], track[256], venue[256];
    trackDatabase.GetRaceValue(event, sizeof event, "EventName", e.raceName);
    trackDatabase.GetRaceValue(track, sizeof track, "TrackName", e.raceName);
    trackDatabase.GetRaceValue(venue, sizeof venue, "VenueName", e.raceName);
    printf("%s\t%s\t%s\t%s\t", e.raceName, event, track, venue);
    // -1 is kept as a signed mark; other values print as unsigned 32-bit numbers, so a stored -2
    // shows as 4294967294.
    if (e.checksum == -1) printf("-1\n");
    else printf("%u\n", uint32_t(e.checksum));
  }
  return 0;
}

int VerbChecksums(int argc, char **argv) {
  std::string source, check;
  int i = 1;
  // One option at most: after --source A, a following --check would stand where the folder is
  // expected, and TakeFolder refuses it.
  if (i < argc && (!strcmp(argv[i], "--source") || !strcmp(argv[i], "--check"))) {
    if (i + 1 >= argc) {
      fprintf(stderr, "%s\n", kChecksumsUsage);
      return 2;
    }
    // Named from where the tool was started, before it moves into the data folder.
    (argv[i][2] == 's' ? source : check) = Absolute(argv[i + 1]);
    i += 2;
  }
  const char *folder = TakeFolder(argc, argv, i, kChecksumsUsage);
  if (!folder) return 2;
  std::vector<std::string> paths;
  std::vector<DataFileSum> sums;
  if (!check.empty() && !ReadTable(check, paths, sums)) return 1;
  if (!EnterDataFolder(folder)) return 1;

  if (!source.empty()) return WriteSource(source) ? 0 : 1;
  if (!check.empty()) {
    const DataFileTable table = {sums.data(), int(sums.size())};
    // The global now points at a local table whose entries rest on sums and paths. It must go back
    // to nullptr before this block ends, or it would dangle.
    vehicleDatabase.dataFileTable = &table;
    TraceCaptureStart(1);
    const bool intact = vehicleDatabase.VerifyDataFiles();
    const std::vector<std::string> messages = TraceCaptureStop();
    vehicleDatabase.dataFileTable = nullptr;
    for (const std::string &m : messages) printf("%s\n", m.c_str());
    return intact ? 0 : 1;
  }
  // Prints the form ReadTable accepts, so this output can be saved and passed to --check later.
  for (int k = 0; k < DATA_CHECK_FILE_COUNT; ++k) {
    uint32_t sum = 0;
    if (VehicleDatabase::DataCheckSum(k, &sum)) printf("%s\t%u\n", VehicleDatabase::DataCheckPath(k), sum);
    else printf("%s\tmissing\n", VehicleDatabase::DataCheckPath(k));
  }
  return 0;
}
