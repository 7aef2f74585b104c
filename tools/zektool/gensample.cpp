#include "tools/zektool/gensample.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/filehelp.h"
#include "engine/masfile.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "platform/sys_public.h"
#include "shell/config.h"
#include "shell/gametypes.h"
#include "tools/zektool/genselect.h"
#include "tools/zektool/genstex.h"
#include "tools/zektool/genui.h"
#include "tools/zektool/genanim.h"
#include "tools/zektool/genambient.h"
#include "tools/zektool/gencrew.h"
#include "tools/zektool/genpitscript.h"
#include "tools/zektool/genmenu.h"
#include "tools/zektool/gentext.h"
#include "engine/engine.h"
#include "engine/scene/imagefile.h"
#include "engine/scene/scene.h"
#include "platform/sys_gfx.h"
#include "presentation/specialfx.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "vehicle/scenenames.h"

namespace zekgen {

namespace {

// The adapter identifier the platform layer reports when it has no graphics device, written
// upper case because the configuration upper-cases what it reads and compares it exactly.
const char kHeadlessAdapter[] = "5A454B48-4541-444C-4553-530000000000";
// The OpenGL device's identifier ("ZEKOPENGL").
const char kWindowedAdapter[] = "5A454B4F-5045-4E47-4C00-000000000000";

bool ReadWholeFile(const std::string &path, std::string &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

const char kSampleGameFilter[] = "ZEK";

std::string OfficialGdbText(const TrackSpec &track, const CarSpec &car) {
  std::string o = "// The official game database: the game's name and filter, the car category and the season.\n";
  o += "Game Name = ZEK\n";
  o += std::string("Game Filter = ") + kSampleGameFilter + "\n";
  o += "Category\n{\n  " + car.classes + " = " + car.make + "\n}\n";
  o += "SceneOrder\n{\n";
  for (const TrackLayout &l : track.layouts) o += "  " + l.race + "\n";
  o += "}\n";
  // Championship points of positions 1 to 8, overall and within the car's category, and the
  // weight a car of the category carries for its class places.
  static const int kPoints[] = {10, 8, 6, 5, 4, 3, 2, 1};
  for (const std::string &list : {std::string("SeasonScoringInfo"), car.make + "_SeasonScoringInfo"}) {
    o += list + "\n{\n";
    for (size_t i = 0; i < sizeof kPoints / sizeof kPoints[0]; ++i)
      Add(o, "  Pos%02d = %d\n", int(i + 1), kPoints[i]);
    o += "}\n";
  }
  o += car.make + "_WEIGHTPENALTY\n{\n  MAXIMUM = 60\n  DEFAULT = 0\n  Place0 = 30\n  Place1 = 20\n  Place2 = 10\n}\n";
  // A race weekend's sessions: the day and the time of day each starts, Friday to Sunday.
  o += "DefaultScoring\n{\n";
  static const struct {
    const char *session, *day, *start;
  } kWeekend[] = {{"Practice1", "Friday", "9:00:00"},   {"Practice2", "Friday", "13:00:00"},
                  {"Qualify1", "Saturday", "9:00:00"},  {"Qualify2", "Saturday", "13:00:00"},
                  {"Warmup", "Sunday", "9:00:00"},      {"Race", "Sunday", "13:00:00"}};
  for (const auto &w : kWeekend) {
    o += std::string("  ") + w.session + "Day = " + w.day + "\n";
    o += std::string("  ") + w.session + "Start = " + w.start + "\n";
  }
  o += "}\n";
  // The front end's picture of this database (a picture of the UI archive).
  o += "GameIcon = GameIcon_ZEK.bmp\n";
  return o;
}

// The database text with another game name in place of the official one.
std::string NamedGdbText(const std::string &gdb, const std::string &name) {
  const std::string from = "Game Name = ZEK\n";
  const size_t at = gdb.find(from);
  if (at == std::string::npos) return gdb;
  return gdb.substr(0, at) + "Game Name = " + name + "\n" + gdb.substr(at + from.size());
}

std::string DifficultyText() {
  // Three levels; the profile's "Difficulty Type" is pinned to the third, so that level is the
  // one every player races at: the strongest computer drivers and full damage, with traction
  // control, anti-lock brakes and stability control at whatever level the player chooses. A new
  // profile has them on and F1 to F3 switch them; a level that forbade them would leave a new
  // player no way to pull away on full throttle without spinning the rear wheels. The arcade
  // helps stay off.
  std::string o = "// Difficulty levels: the profile uses the third.\n";
  o += "Difficulty\n{\n";
  const struct {
    const char *name;
    int strength;
    const char *aggression;
    int damage, throttle, brakes, stability;
  } levels[3] = {{"Novice", 85, "0.5", 0, 2, 2, 1}, {"Amateur", 92, "0.8", 50, 1, 1, 1}, {"Pro", 95, "1.0", 100, 2, 2, 1}};
  for (const auto &l : levels) {
    o += std::string("  ") + l.name + "\n  {\n";
    Add(o, "    AIStrength = %d\n", l.strength);
    o += std::string("    AIAggression = ") + l.aggression + "\n";
    Add(o, "    Damage = %d\n", l.damage);
    o += "    Assist\n    {\n";
    Add(o, "      ThrottleControl = %d\n      AntilockBrakes = %d\n      StabilityControl = %d\n", l.throttle, l.brakes, l.stability);
    o += "      Invulnerability = 0\n      SteeringHelp = 0\n      BrakeHelp = 0\n      SpinRecovery = 0\n"
         "      Autopit = 0\n      OppositeLock = 0\n    }\n";
    o += "    DigitalThrottleAssist\n    {\n      ThrottleControl = " + std::to_string(l.throttle) + "\n    }\n";
    o += "    DigitalSteerAssist\n    {\n      StabilityControl = " + std::to_string(l.stability) + "\n    }\n";
    o += "  }\n";
  }
  o += "}\n";
  return o;
}

std::string SurfacesText() {
  // Each section ends at an empty line; WET is what rain takes off the dry grip; walls have no
  // grip, which keeps them out of the height tree. COLLFRICT is the friction of a car's body on
  // the surface: a car scraping its floor or lying on its roof slides to a stop.
  std::string o;
  // Smoke and dust are soft round puffs blended by their alpha, as the spray is: with the default
  // blend every particle adds its whole colour and its square shows.
  const std::string kPuffBlend = " SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA";
  // The road and the pit lane smoke and mark alike (the equal lines share one system); only the
  // road's wet line sprays and leaves wet marks. The pit lane comes last so the others keep
  // their places.
  o += "[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1.0 WET=0.2 COLLFRICT=0.5 LEGAL=TRUE\n";
  o += "REACTION=TIRESMOKE TEX=SMOKE.TGA" + kPuffBlend + " SCALE=(1.2,1.2,1.2)"
       " GROWTH=(1.5,1.5,1.5) ASDENVELOPE=(0.2,0.6,1.6) MAX=256\n";
  o += "REACTION=SKID TEX=SKIDMARK.TGA MAX=1024\n";
  o += "REACTION=WETSKID TEX=SKIDMARK.TGA DURATION=6 MAX=512\n";
  // Spray is blended by its alpha: with the default blend (one, inverse source colour) every
  // puff adds its whole colour whatever its opacity, and at racing speed, where the puffs are
  // large and thick, they stack into opaque white bands. Its growth with speed stays moderate.
  o += "REACTION=SPRAY TEX=SPRAY.TGA SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA SCALE=(1.2,0.8,1.2) GROWTH=(1.5,1,1.5) "
       "GROWTHVEL=(0.03,0.015,0.03) ASDENVELOPE=(0.1,0.2,0.6) RAMPSPEED=20 OFFSETVEL=0.5 MAX=512\n\n";
  o += "[FEEDBACK]\nMATERIALS=\"KERB\"\nDRY=0.95 WET=0.25 COLLFRICT=0.5 LEGAL=TRUE BUMPAMP=0.015 BUMPWAVELEN=0.6\n\n";
  o += "[FEEDBACK]\nMATERIALS=\"GRASS\"\nDRY=0.6 WET=0.15 COLLFRICT=0.5 RESISTANCE=2000.0 BUMPAMP=0.02 BUMPWAVELEN=2.0\n";
  o += "REACTION=DUST TEX=DUST.TGA" + kPuffBlend + " SCALE=(1.5,1.5,1.5)"
       " GROWTH=(2,2,2) ASDENVELOPE=(0.3,0.7,2.0) MAX=256\n\n";
  o += "[FEEDBACK]\nMATERIALS=\"WALL\"\nDRY=0.0 WET=0.0 COLLFRICT=0.5 SPARKS=1 SCRAPING=1 WALLSKIDS=1\n";
  o += "REACTION=SPARK TEX=SPARK.TGA SCALE=(0.05,0.05,0.05) DURATION=0.6 SRCBLEND=SRCALPHA DESTBLEND=ONE MAX=256\n";
  o += "REACTION=WALLSKID TEX=WALLSKID.TGA SCALE=(0.6,0.3,1) MAX=128\n\n";
  o += "[FEEDBACK]\nMATERIALS=\"PIT\"\nDRY=1.0 WET=0.2 COLLFRICT=0.5 LEGAL=TRUE\n";
  o += "REACTION=TIRESMOKE TEX=SMOKE.TGA" + kPuffBlend + " SCALE=(1.2,1.2,1.2)"
       " GROWTH=(1.5,1.5,1.5) ASDENVELOPE=(0.2,0.6,1.6) MAX=256\n";
  o += "REACTION=SKID TEX=SKIDMARK.TGA MAX=1024\n\n";
  // The effects that belong to no surface: the engines', the weather's and the glass of a hit.
  o += "[LOOSE]\n";
  o += "REACTION=WHITESMOKE TEX=SMOKE.TGA" + kPuffBlend + " SCALE=(0.8,0.8,0.8)"
       " GROWTH=(1,1,1) ASDENVELOPE=(0.2,0.5,1.5) MAX=128\n";
  o += "REACTION=BLACKSMOKE TEX=BLACKSMOKE.TGA" + kPuffBlend + " SCALE=(0.8,0.8,0.8)"
       " GROWTH=(1.2,1.2,1.2) ASDENVELOPE=(0.2,0.6,2.0) MAX=128\n";
  o += "REACTION=FLAMES TEX=FLAME.TGA SCALE=(0.5,0.5,0.5) ASDENVELOPE=(0.05,0.1,0.2) SRCBLEND=SRCALPHA DESTBLEND=ONE "
       "MAX=64\n";
  o += "REACTION=EXHAUST TEX=SMOKE.TGA" + kPuffBlend + " SCALE=(0.3,0.3,0.3)"
       " GROWTH=(0.6,0.6,0.6) ASDENVELOPE=(0.1,0.3,0.8) MAX=128\n";
  // Drops 6 cm wide: thinner ones, turned at random about their fall, vanish between pixels.
  // A pool of 2048: with 1024 the near drops that make most of what is seen were too few for a
  // downpour to read as one from behind the car.
  o += "REACTION=RAIN TEX=RAIN.TGA SCALE=(0.06,0.06,0.06) SRCBLEND=SRCALPHA DESTBLEND=ONE MAX=2048\n";
  o += "REACTION=SHARDSMOKE TEX=DUST.TGA" + kPuffBlend + " SCALE=(0.6,0.6,0.6)"
       " GROWTH=(1,1,1) ASDENVELOPE=(0.1,0.3,1.0) MAX=128\n";
  o += "REACTION=SHARDS1 TEX=SHARD.TGA SCALE=(0.06,0.06,0.06) DURATION=3 MAX=256\n";
  o += "REACTION=SHARDS2 TEX=SHARD.TGA SCALE=(0.1,0.1,0.1) DURATION=4 MAX=256\n";
  // The time trial's visible racing line: a white strip the line's own colours tint.
  o += "REACTION=DSRACELINE TEX=RACELINE.TGA MAX=4096\n\n";
  // The sun's flare: the glow on the sun, then rings along the line through the screen centre.
  o += "[LENSFLARE]\n";
  o += "TEXTURE=FLAREGLOW.TGA POSITION=0 SCALE=2.0 OPACITY=1.0\n";
  o += "TEXTURE=FLARERING1.TGA POSITION=0.3 SCALE=0.6 OPACITY=0.5\n";
  o += "TEXTURE=FLARERING2.TGA POSITION=0.6 SCALE=0.4 OPACITY=0.6 ADDITIVE=1\n";
  o += "TEXTURE=FLARERING3.TGA POSITION=1.0 SCALE=0.8 OPACITY=0.3\n";
  o += "TEXTURE=FLARERING1.TGA POSITION=1.3 SCALE=0.5 OPACITY=0.4 ADDITIVE=1\n";
  o += "TEXTURE=FLARERING2.TGA POSITION=1.6 SCALE=1.0 OPACITY=0.25\n";
  return o;
}

bool WriteHeadlessConfig(const std::string &outDir) {
  ktrn::Config c;
  c.SetDefaults();
  c.gridSize = 16;
  c.videoDriver = 0;
  c.videoMode = 0;
  c.windowedMode = 1;
  c.videoGuid.Set(kHeadlessAdapter);
  // The save folder holds the windowed profile as well: the headless run names its own.
  c.profile.Set("Headless");
  const std::string path = OutPath(outDir, "Headless.ini");
  if (!c.Write(path.c_str())) {
    fprintf(stderr, "zektool: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteWindowedConfig(const std::string &outDir) {
  ktrn::Config c;
  c.SetDefaults();
  c.gridSize = 16;
  c.videoDriver = 0;
  c.videoMode = 0;
  c.windowedMode = 1;
  c.videoGuid.Set(kWindowedAdapter);
  c.saveDir.Set("UserData\\Windowed\\");
  c.profile.Set("Windowed");
  const std::string path = OutPath(outDir, "Windowed.ini");
  if (!c.Write(path.c_str())) {
    fprintf(stderr, "zektool: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteHeadlessProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir) {
  // The headless race draws nothing: its cars make no shadow casters.
  return WriteSampleProfile(track, car, outDir, "UserData/Headless", "UserData/Headless/Headless.PLR", 0);
}

bool WriteWindowedProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir) {
  return WriteSampleProfile(track, car, outDir, "UserData/Windowed", "UserData/Windowed/Windowed.PLR", 1);
}

bool WriteSampleProfile(const TrackSpec &track, const CarSpec &car, const std::string &outDir, const char *folder_,
                        const char *file, int shadows) {
  ktrn::PlayerFile p;
  const TrackLayout &first = track.layouts.front();
  const std::string folder = "GAMEDATA\\LOCATIONS\\" + track.circuit + "\\" + first.race;
  p.settingsType.Set(2);  // quick race
  p.opponents[ktrn::GAMETYPE_QUICKRACE].Set(8);
  p.gridWalkthrough[ktrn::GAMETYPE_QUICKRACE].Set(0);
  p.reconnaissance[ktrn::GAMETYPE_QUICKRACE].Set(0);
  p.trackFile.Set((folder + ".TRK").c_str());
  p.trackDescription.Set(first.race.c_str());
  p.aiDatabaseFile.Set((folder + ".AIW").c_str());
  std::string vehicle = CarFilePath(car, car.variants.front());
  for (char &ch : vehicle)
    if (ch == '/') ch = '\\';
  // The program names its files in upper case up to the car's own folder.
  vehicle.replace(0, strlen("GameData\\Teams\\"), "GAMEDATA\\TEAMS\\");
  p.vehicleFile.Set(vehicle.c_str());
  p.gdb.Set("SIM_OFFICIAL.gdb");
  p.recordReplays.Set(0);
  p.playMovies.Set(0);
  p.shadows.Set(shadows);
  if (!MakeOutFolder(outDir, folder_)) return false;
  const std::string path = OutPath(outDir, file);
  if (!p.WriteProfileFile(path.c_str())) {
    fprintf(stderr, "zektool: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool WriteCoreShaders(const std::string &srcDir, const std::string &outDir) {
  // Every file of the source folder's "shaders" (shader files and their programs), by name.
  const std::string folder = OutPath(srcDir, "shaders");
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      const std::string path = folder + "/" + name;
      struct stat st;
      if (name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    fprintf(stderr, "zektool: no core shaders in %s\n", folder.c_str());
    return false;
  }
  std::vector<std::string> texts;
  for (const std::string &name : names) {
    std::string text;
    if (!ReadWholeFile(folder + "/" + name, text)) {
      fprintf(stderr, "zektool: cannot read %s/%s\n", folder.c_str(), name.c_str());
      return false;
    }
    texts.push_back(text);
  }
  std::vector<MasPackItem> items;
  for (size_t i = 0; i < names.size(); i++) items.push_back({names[i].c_str(), texts[i].data(), (uint32_t)texts[i].size()});
  const std::string path = OutPath(outDir, "gfx.zek");
  if (WriteMasFile(path.c_str(), items.data(), (int)items.size(), true) != 0) {
    fprintf(stderr, "zektool: cannot write the core shader archive %s\n", path.c_str());
    return false;
  }
  return true;
}

namespace {

// The modification time of a file, or false when it has none.
bool ModTime(const std::string &path, struct timespec &out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out = st.st_mtim;
  return true;
}

// One layout's cache, built from its scene as a session builds it (smoothed and refined) and
// written by the height tree's own writer. The working folder is the sample's; the track's
// folder is searched and the tracks' shared effects file gives the surfaces.
bool WriteOneServerCache(const std::string &folder, const std::string &trackFile, const std::string &cacheFile) {
  EngineSettings settings;
  settings.SetHeadless();
  Engine *engine = nullptr;
  CreateEngine(&engine, settings);
  Scene *scene = nullptr;
  char why[ENGINE_ERROR_SIZE] = "";
  bool ok = Engine::AddSearchPath(folder.c_str(), false) == 0;
  if (ok) {
    RegisterSessionSceneNames();
    ok = Scene::Create(&scene, trackFile.c_str(), 0x200200) == 0;
  }
  if (!ok) Engine::GetLastError(nullptr, why, sizeof why);
  if (ok && !ktrn::surfaceTable.ReadFile("GameData/Locations/specialfx.tec", "")) {
    ok = false;
    snprintf(why, sizeof why, "the effects file cannot be read");
  }
  std::unique_ptr<ktrn::HTree> tree(new ktrn::HTree);  // large: its grid cells are in it
  if (ok) {
    ktrn::HTree::InitDirections();
    tree->geometryChecksum = 0xFFFFFFFFu;
    ktrn::HatTriangleList list;
    tree->GatherTriangles(scene, list);
    ktrn::HTree::PrepareTriangles(2, list);
    tree->SetGridBounds(list);
    tree->WriteFile(cacheFile.c_str(), list);
    ok = tree->leafCount > 0 && FileModTime(cacheFile.c_str()) >= 0;
    if (!ok) snprintf(why, sizeof why, "no ground, or the file cannot be written");
  }
  tree->Clear();
  if (scene) Scene::Destroy(scene);
  Engine::RemoveSearchPath(folder.c_str(), false);
  if (engine) DestroyEngine(&engine);
  ktrn::surfaceTable.FreeVariables();
  ktrn::surfaceTable.FreeSurfaces();
  if (!ok) fprintf(stderr, "zektool: cannot make the height cache %s of %s: %s\n", cacheFile.c_str(), trackFile.c_str(), why);
  return ok;
}

}  // namespace

bool WriteServerHeightCaches(const TrackSpec &track, const std::string &outDir) {
  const std::string folder = TrackFolder(track);
  if (!MakeOutFolder(outDir, "GameData/Locations/HAT_Dedicated")) return false;
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  if (ec) return false;
  // The track names its archive from the game's folder: the scene is loaded from there.
  if (!Sys_ChangeFolder(outDir.empty() ? "." : outDir.c_str())) {
    fprintf(stderr, "zektool: cannot enter %s\n", outDir.c_str());
    return false;
  }
  Sys_FlushPathCache();
  bool ok = true;
  for (const TrackLayout &layout : track.layouts) {
    const std::string trk = folder + "/" + layout.race + ".TRK";
    const std::string cache = "GameData/Locations/HAT_Dedicated/" + layout.race + ".hat";
    ok = WriteOneServerCache(folder, trk, cache);
    if (!ok) break;
    // Current whatever precision the server compares times at: a second after the newest of
    // the track, its archive and the effects file.
    struct timespec newest = {0, 0};
    for (const std::string &source :
         {trk, folder + "/" + TrackArchiveName(track), std::string("GameData/Locations/specialfx.tec")}) {
      struct timespec t;
      if (ModTime(source, t) && (t.tv_sec > newest.tv_sec || (t.tv_sec == newest.tv_sec && t.tv_nsec > newest.tv_nsec)))
        newest = t;
    }
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = newest.tv_sec + 1;
    times[0].tv_nsec = times[1].tv_nsec = newest.tv_nsec;
    if (utimensat(AT_FDCWD, cache.c_str(), times, 0) != 0) {
      fprintf(stderr, "zektool: cannot set the time of %s\n", cache.c_str());
      ok = false;
      break;
    }
  }
  const bool returned = Sys_ChangeFolder(back.c_str());
  Sys_FlushPathCache();
  return ok && returned;
}

std::vector<unsigned char> ClassBadge(int width, int height) {
  std::vector<unsigned char> bytes;
  if (width < 40 || height < 20) return bytes;
  std::vector<uint32_t> px((size_t)width * (size_t)height);
  const int rim = 3, cell = (height - 2 * rim) / 4, flagW = cell * 6;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t rgb = 0x142238;  // the panel
      const int fx = x - rim, fy = y - rim;
      if (x < rim || y < rim || x >= width - rim || y >= height - rim) {
        rgb = 0xC8A028;  // the gold rim
      } else if (fx < flagW && fy < 4 * cell) {
        rgb = ((fx / cell) + (fy / cell)) % 2 ? 0x101010 : 0xF0F0F0;  // a chequered flag
      } else if (fx >= flagW + 8) {
        // The class's colour in slanted bands, narrowing to the right.
        const int band = (fx - flagW - 8 + (height - fy)) / 14;
        if (band % 3 != 2 && fx < width - rim - band * 2) rgb = band % 3 == 0 ? 0x2868B0 : 0x4A8AC8;
      }
      px[(size_t)y * (size_t)width + (size_t)x] = 0xFF000000u | rgb;
    }
  ImageView view = {reinterpret_cast<uint8_t *>(px.data()), width * 4, width, height, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  if (!EncodeTgaImage(&tga, view, 24, true)) return bytes;
  bytes.assign(tga.begin(), tga.end());
  return bytes;
}

bool WriteClassBadges(const std::string &outDir) {
  // The season pages show the class raced as the picture named after the car selection's filter
  // (colons dropped): the class alone, or without the second cars as a new season builds it.
  const std::vector<unsigned char> badge = ClassBadge(240, 80);
  const std::string filter = kSampleGameFilter;
  return !badge.empty() && WriteOutFile(outDir, "GameData/" + filter + ".tga", badge) &&
         WriteOutFile(outDir, "GameData/" + filter + " NOT 2ndCar.tga", badge);
}

bool GenerateSample(const std::string &srcDir, const std::string &outDir) {
  TrackSpec track;
  CarSpec car;
  TrackModel trackModel;
  CarModel carModel;
  std::string error;
  const std::string trackIni = OutPath(srcDir, "track.ini"), carIni = OutPath(srcDir, "car.ini");
  if (!ReadTrackSpec(trackIni.c_str(), track, error) || !BuildTrack(track, trackModel, error) ||
      !ReadCarSpec(carIni.c_str(), car, error) || !BuildCar(car, carModel, error)) {
    fprintf(stderr, "zektool: %s\n", error.c_str());
    return false;
  }
  return WriteTrack(track, trackModel, outDir) && WriteCar(car, carModel, outDir) &&
         WriteOutFile(outDir, "GameData/SIM_OFFICIAL.gdb", OfficialGdbText(track, car)) &&
         // The season the championship pages list, and the endurance event the race weekend's
         // event list offers: the official database under names of their own.
         MakeOutFolder(outDir, "GameData/Championships/Official") &&
         WriteOutFile(outDir, "GameData/Championships/Official/ZEK_CUP.gdb",
                      NamedGdbText(OfficialGdbText(track, car), "ZEK Cup")) &&
         WriteOutFile(outDir, "GameData/24H_ZEK.gdb", NamedGdbText(OfficialGdbText(track, car), "ZEK 24 Hours")) &&
         WriteClassBadges(outDir) &&
         WriteOutFile(outDir, "GameData/Settings.DDB", DifficultyText()) &&
         WriteOutFile(outDir, "GameData/Locations/specialfx.tec", SurfacesText()) &&
         WriteServerHeightCaches(track, outDir) &&
         GenerateMenu(srcDir + "/menu", OutPath(outDir, "UIData")) && MakeOutFolder(outDir, "UserData/Log") &&
         WriteHeadlessConfig(outDir) && WriteHeadlessProfile(track, car, outDir) && WriteWindowedConfig(outDir) &&
         WriteWindowedProfile(track, car, outDir) && WriteCoreShaders(srcDir, outDir) &&
         GenerateSampleCharacters(srcDir, outDir) && GenerateUi(outDir) && GenerateStex(outDir) &&
         GenerateSampleSounds(outDir) && GenerateSelectionFiles(outDir) && GenerateSamplePitCrew(srcDir, outDir) &&
         GenerateSamplePitScript(outDir);
}

}  // namespace zekgen
