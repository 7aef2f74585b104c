// "zektool gen" end to end: the generated sample content read back through the program's own
// readers, generated twice to the same bytes, and checked by the programs' data-file table.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "shell/config.h"
#include "tests/tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

class GenTool : public ToolRunTest {
protected:
  const std::string data = ZEK_DATA_DIR;  // what the build generated
  const std::string source = std::string(ZEK_SOURCE_DIR) + "/data/src";

  // Every file below the folder with its bytes, by relative path.
  static std::map<std::string, std::string> Tree(const std::string &root) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFileText(e.path().string());
    return files;
  }
  // The tree without the log folder: sessions other tests run on the build's folder, as the
  // program would, write their passing files there (the trace, a car's expanded graphics
  // description); the folder is the program's, not content.
  static std::map<std::string, std::string> ContentTree(const std::string &root) {
    auto files = Tree(root);
    std::erase_if(files, [](const auto &f) { return f.first.rfind("UserData/Log/", 0) == 0; });
    return files;
  }
  // The paths whose bytes differ or that only one tree has, so a failure names them.
  static std::string Differences(const std::map<std::string, std::string> &a,
                                 const std::map<std::string, std::string> &b) {
    std::string names;
    for (const auto &f : a) {
      const auto other = b.find(f.first);
      if (other == b.end()) names += " only-first:" + f.first;
      else if (other->second != f.second) names += " differs:" + f.first;
    }
    for (const auto &f : b)
      if (!a.count(f.first)) names += " only-second:" + f.first;
    return names;
  }
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(GenTool, SampleTwiceGivesTheSameBytesAsTheBuildAndStaysSmall) {
  ASSERT_EQ(Tool("gen sample '" + source + "' one"), 0) << err;
  ASSERT_EQ(Tool("gen sample '" + source + "' two"), 0) << err;
  const auto one = Tree(P("one")), two = Tree(P("two"));
  const auto built = ContentTree(data);
  // The core shader archive "gfx.zek", "Windowed.ini" with its profile, the car views of both
  // save folders, the eleven files of the three characters, the GUI's assets archive, and the
  // car's cockpit, wheel, lamp and disc meshes with its six lamp pictures and its twelve sound
  // samples among them, the HUD's two texture archives, the drivers' eleven meshes and motions
  // with the car's driver head, the two layouts' character files and the two layouts' height
  // caches of the dedicated server, the fifteen pit-stop sounds, and the front end's help and
  // credits beside its menu, and the dash's two gauge meshes with their dial pictures and the
  // car's cockpit archive, and the dash's display mesh with its picture; for the circuit and car
  // pages each layout's map, hot spots,
  // information picture and icon, every car's and team's icon and the safety car's, the three
  // fallback pictures and the showroom's scene header; the pit crew's six lists, five scripts
  // and archive, and the pit marshal's file; the car page's team theme video; the car body's
  // own paint and the two liveries a player may choose; the tracks' sky archive; the pit-stop
  // camera script; the championship season and the endurance event beside the official database;
  // the track's six ambient sounds; each layout's track camera file (its TV cameras) and pre-race
  // script; the teams' logo archive for the pit boxes' signs; the picture of the car class under
  // the two names the season pages look it up by.
  EXPECT_EQ(one.size(), 205u);
  EXPECT_TRUE(one == two) << "two runs, the same bytes:" << Differences(one, two);
  EXPECT_TRUE(one == built) << "the build's data folder is what the generator writes:" << Differences(one, built);
  size_t bytes = 0;
  for (const auto &f : one) bytes += f.second.size();
  // The overlay and menu fonts are 32-bit pictures, kept compressed in the GUI's assets archive
  // with the setting rows' pictures.
  EXPECT_LT(bytes, 8u * 1024 * 1024);
  // The cockpit: its two gauge meshes show the dials and its display mesh the display's face
  // the instruments draw into, and the car's cockpit archive holds the needle, the display's
  // lit face and its three fonts with those pictures.
  for (const char *gauge : {"SPEEDO", "TACH"})
    EXPECT_NE(one.at("GameData/shared/ZEK_Q9_" + std::string(gauge) + ".VMH").find(std::string(gauge) + "_COCKPIT.TGA"),
              std::string::npos)
        << gauge;
  EXPECT_NE(one.at("GameData/shared/ZEK_Q9_DISPLAY.VMH").find("MOTECNL.TGA"), std::string::npos);
  EXPECT_EQ(one.count("GameData/shared/SPEEDO_COCKPIT.TGA") + one.count("GameData/shared/TACH_COCKPIT.TGA") +
                one.count("GameData/shared/MOTECNL.TGA"),
            3u);
  MasFile *cockpit = nullptr;
  ASSERT_EQ(Engine::OpenMasFile(&cockpit, P("one/GameData/shared/ZEK_Q9_CPIT.ZEK").c_str(), false), 0);
  std::vector<std::string> names;
  for (int i = 0; i < cockpit->EntryCount(); i++) names.push_back(cockpit->GetEntry(i)->name);
  Engine::CloseMasFile(cockpit, false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MOTECL.TGA", "MOTECNL.TGA", "NEEDLE_01.TGA", "SPEEDO_COCKPIT.TGA",
                                              "TACH_COCKPIT.TGA", "fntcmotl.BMP", "fntcmotm.BMP", "fntcmots.BMP"}));
  EXPECT_TRUE(fs::is_directory(P("one/UserData/Log")));
  EXPECT_TRUE(fs::is_empty(P("one/UserData/Log")));
  // The server's installed caches read as caches and count as current: later than the track,
  // its archive and the effects file.
  ASSERT_EQ(Tool("hat dump one/GameData/Locations/HAT_Dedicated/GPNuerburgring.hat"), 0) << err;
  EXPECT_EQ(out.rfind("text Ver 0.08 This file is automatically generated\n", 0), 0u) << out.substr(0, 200);
  EXPECT_NE(out.find("\nleaf "), std::string::npos);
  for (const char *layout : {"GPNuerburgring", "SPNuerburgring"}) {
    const auto cache = fs::last_write_time(P(std::string("one/GameData/Locations/HAT_Dedicated/") + layout + ".hat"));
    for (const std::string &source : {std::string("Nuerburgring/") + layout + ".TRK", std::string("Nuerburgring/GPNuerburgring.ZEK"),
                                     std::string("specialfx.tec")})
      EXPECT_GT(cache, fs::last_write_time(P("one/GameData/Locations/" + source))) << layout << " " << source;
  }
  // The pieces alone write the same files.
  ASSERT_EQ(Tool("gen track '" + source + "/track.ini' parts"), 0) << err;
  EXPECT_NE(out.find("Nuerburgring: "), std::string::npos) << out;
  ASSERT_EQ(Tool("gen car '" + source + "/car.ini' parts"), 0) << err;
  EXPECT_EQ(out, "ZEK_Q9: 16 variants and the safety car\n");
  for (const auto &f : Tree(P("parts"))) EXPECT_EQ(f.second, one.at(f.first)) << f.first;
}

TEST_F(GenTool, RefusesWhatItCannotBuild) {
  Write("open.ini", "[Circuit]\nName=\"Loop\"\n[Segments]\nStraight=(100,0)\nArc=(180,20,0)\nStraight=(90,0)\nArc=(180,20,0)\n"
                    "[PitLane]\nEntry=(10,20)\nExit=(60,70)\nBoxFirst=25\nBoxSpacing=3\n[Layout]\nRace=\"R\"\n");
  EXPECT_EQ(Tool("gen track open.ini out"), 1);
  EXPECT_NE(err.find("the segment list does not close: it ends 10.00 m from its start"), std::string::npos) << err;
  EXPECT_FALSE(Exists("out"));
  EXPECT_EQ(Tool("gen track missing.ini out"), 1);
  EXPECT_NE(err.find("cannot read missing.ini"), std::string::npos);
  Write("car.ini", "[Car]\nMass=700\n");
  EXPECT_EQ(Tool("gen car car.ini out"), 1);
  EXPECT_NE(err.find("gives no [Variant]"), std::string::npos) << err;
  EXPECT_EQ(Tool("gen sample nowhere out"), 1);
  EXPECT_NE(Tool("gen"), 0);
  EXPECT_NE(Tool("gen boat a b"), 0);
}

TEST_F(GenTool, CatalogueListsCarsTracksAndTheCheckedFiles) {
  ASSERT_EQ(Tool("vehicles '" + data + "'"), 0) << err;
  const auto cars = Lines(out);
  ASSERT_EQ(cars.size(), 17u) << out;
  int last = 0;
  for (const std::string &line : cars) {
    const int number = atoi(line.c_str());
    EXPECT_GT(number, last) << "car-number order";
    last = number;
    EXPECT_NE(line.find("\tGameData\\shared\\ZEK_Q9.HDC\tGameData\\shared\\ZEK_Q9.HED\tGameData\\shared\\ZEK_Q9.CAS\t"
                        "GameData\\shared\\ZEK_Q9.AUD\t0"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(cars.back().substr(0, 3), "99\t");
  EXPECT_NE(cars[0].find("\tZEK Q9\tZEK Q9\t"), std::string::npos) << "classes and category";
  ASSERT_EQ(Tool("vehicles --filter \"ZEK NOT: NotAI\" '" + data + "'"), 0) << err;
  EXPECT_EQ(Lines(out).size(), 16u);
  EXPECT_EQ(out.find("SAFETYCAR"), std::string::npos);

  ASSERT_EQ(Tool("tracks '" + data + "'"), 0) << err;
  const auto tracks = Lines(out);
  ASSERT_EQ(tracks.size(), 2u) << out;
  EXPECT_EQ(tracks[0].substr(0, 47), "GPNuerburgring\tEifel Grand Prix\tNuerburgring GP");
  EXPECT_EQ(tracks[1].substr(0, 15), "SPNuerburgring\t");

  ASSERT_EQ(Tool("checksums '" + data + "'"), 0) << err;
  const auto sums = Lines(out);
  ASSERT_EQ(sums.size(), 21u);
  for (const std::string &line : sums) EXPECT_EQ(line.find("missing"), std::string::npos) << line;
}

TEST_F(GenTool, ReadersAcceptEveryGeneratedFile) {
  const std::string loc = data + "/GameData/Locations/Nuerburgring/", shared = data + "/GameData/shared/";
  ASSERT_EQ(Tool("sp '" + shared + "ZEK_Q9.SP'"), 0) << err;
  for (const char *line : {"bodies 11\n", "joints 4\n", "hinges 4\n", "bars 20\n", "rows 40\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_NE(out.find("solver 40-row pattern"), std::string::npos) << out;

  ASSERT_EQ(Tool("mas list '" + loc + "GPNuerburgring.ZEK'"), 0) << err;
  for (const char *mesh : {"ROAD.VMH", "KERBS.VMH", "GRASS.VMH", "PITLANE.VMH", "WALLS.VMH", "XFINISH.VMH", "XSECTOR1.VMH",
                           "XSECTOR2.VMH", "XPITIN.VMH", "XPITOUT.VMH"})
    EXPECT_NE(out.find(std::string(mesh) + "\t"), std::string::npos) << mesh;
  ASSERT_EQ(Tool("mas extract '" + loc + "GPNuerburgring.ZEK' ROAD.VMH ROAD.VMH WALLS.VMH WALLS.VMH XPITIN.VMH XPITIN.VMH"), 0)
      << err;
  for (const char *mesh : {"ROAD.VMH", "WALLS.VMH", "XPITIN.VMH"}) EXPECT_EQ(Tool(std::string("vmh dump ") + mesh), 0) << err;
  // The body's paint picture where the dump looks for it (the program finds it on the car's
  // search path).
  fs::copy_file(shared + "ZEK_Q9_BODY.BMP", P("ZEK_Q9_BODY.BMP"));
  for (const char *mesh : {"ZEK_Q9_BODY.VMH", "ZEK_Q9_FTIRE.VMH", "ZEK_Q9_RTIRE.VMH"})
    EXPECT_EQ(Tool("vmh dump '" + shared + mesh + "'"), 0) << err;

  // The readers that work in the data folder (and may leave a configuration there) run on a copy.
  fs::copy(data, P("copy"), fs::copy_options::recursive);
  const std::string inCopy = "cd '" + P("copy") + "' && '" + ZEKTOOL_PATH + "' ";
  for (const char *race : {"GPNuerburgring", "SPNuerburgring"}) {
    // The scene names its archive from the data folder, as the program runs there.
    ASSERT_EQ(RunShell(inCopy + "scene info GameData/Locations/Nuerburgring/" + race +
                       ".TRK > '" + P("scene.txt") + "' 2>&1"),
              0)
        << Read("scene.txt");
    const std::string scene = Read("scene.txt");
    // The road takes the cars' shadows.
    EXPECT_NE(scene.find("instance ROAD depth 0 flags 0x1210040"), std::string::npos) << scene;
    EXPECT_NE(scene.find("\nreceiver ROAD list 0\n"), std::string::npos) << scene;
    EXPECT_NE(scene.find("\nreceiver PITLANE list 0\n"), std::string::npos) << scene;
    EXPECT_EQ(scene.find("\nreceiver GRASS "), std::string::npos) << scene;
    EXPECT_NE(scene.find("instance WALLS depth 0 flags 0x220040"), std::string::npos) << "a collision target";
    size_t triggers = 0, corners = 0;
    for (size_t at = 0; (at = scene.find("\nresponse VEHICLE ", at)) != std::string::npos; at++) triggers++;
    for (size_t at = 0; (at = scene.find("\nresponse VEHICLE CORNER\n", at)) != std::string::npos; at++) corners++;
    EXPECT_EQ(triggers - corners, 5u) << "five timing triggers";
    EXPECT_EQ(corners, 6u) << "a corner warning before each of the six bends";
    EXPECT_NE(scene.find("response VEHICLE PITSTOP\n"), std::string::npos) << scene;
    for (const char *corner : {"XCORNERL3", "XCORNERR4", "XCORNERL6"})
      EXPECT_NE(scene.find(std::string("\ninstance ") + corner + " depth 0 "), std::string::npos) << corner;
    // The mirror is the main view's child; the pit-exit light shows its states as the frames of
    // its picture, from the track's archive.
    EXPECT_NE(scene.find("\nview REARVIEW flags 0x462 viewport 0 0 0 0 fov 0.209452 "), std::string::npos) << scene;
    EXPECT_NE(scene.find("\ninstance PTLIT01 depth 0 "), std::string::npos) << scene;
    EXPECT_NE(scene.find("\nstage PITEXITLIGHT 0 name PTLIT01.BMP map 1 blend 3 frames 5 texture PTLIT0100.DDS "),
              std::string::npos)
        << scene;
    // So do the start lights on their gantry over the line: dark, one to five red, green.
    EXPECT_NE(scene.find("\ninstance STLITE depth 0 "), std::string::npos) << scene;
    EXPECT_NE(scene.find("\ninstance STGANTRY depth 0 "), std::string::npos) << scene;
    EXPECT_NE(scene.find("\nstage STARTLIGHTS 0 name STLITE.BMP map 1 blend 3 frames 7 texture STLITE00.DDS "),
              std::string::npos)
        << scene;
    // The view (cleared to the sky's colour) and the sun are made, no longer skipped.
    EXPECT_NE(scene.find("\nview MAINVIEW flags 0x462 viewport 0 0 0 0 fov 0.872716 0.872716 clip 0.5 3000 clear 0x6EA0DC "),
              std::string::npos)
        << scene;
    EXPECT_NE(scene.find("\nlight SUN type 2 flags 0x603 colour 1 0.980392 0.941176 1 dir 0.303046 -0.808122 0.505076 "),
              std::string::npos)
        << "warm white, from behind the grid and high up\n" << scene;
    // The sky: the skybox with its eight layers, the sun, the moon and the clouds, and the two
    // night lights with their scene lights; the layers' pictures come from the sky archive.
    for (const char *sky : {"SKYBOXI", "SUNRISE", "DAY", "SUNSET", "NIGHT", "SUNRISER", "DAYR", "SUNSETR", "NIGHTR", "SUN",
                            "MOON", "CLOUDY", "NIGHTLIGHT1", "NIGHTLIGHT2"})
      EXPECT_NE(scene.find(std::string("\ninstance ") + sky + " depth "), std::string::npos) << sky;
    for (const char *light : {"NIGHTLIGHT1", "NIGHTLIGHT2"})
      EXPECT_NE(scene.find(std::string("\nlight ") + light + " type 3 "), std::string::npos) << light;
    EXPECT_NE(scene.find("\nstage DAY 0 name DYTEX001.TGA "), std::string::npos) << scene;
    EXPECT_EQ(scene.find("skipped"), std::string::npos) << scene;
    EXPECT_NE(scene.find("lasterror 0 \n"), std::string::npos);
  }

  // One frame: the track's view covers the screen from behind the grid and draws what lies ahead
  // of it; seen from above on a wide screen, every visible mesh is drawn and no timing trigger.
  const std::string track = "GameData/Locations/Nuerburgring/GPNuerburgring.TRK";
  ASSERT_EQ(RunShell(inCopy + "scene frame " + track + " --view MAINVIEW > '" + P("frame.txt") + "' 2>&1"), 0)
      << Read("frame.txt");
  std::string frame = Read("frame.txt");
  EXPECT_NE(frame.find("view MAINVIEW flags 0x46A viewport 0 0 800 600 centre 400 300 aspect 1.33333 "), std::string::npos)
      << frame;
  for (const char *mesh : {"ROAD", "KERBS", "GRASS", "WALLS"})
    EXPECT_NE(frame.find(std::string(" ") + mesh + " " + mesh + "\n"), std::string::npos) << mesh << frame;
  std::string sized = ReadFileText(P("copy/") + track);
  const size_t view = sized.find("VIEW=MAINVIEW\n{\n");
  ASSERT_NE(view, std::string::npos);
  sized.insert(view + strlen("VIEW=MAINVIEW\n{\n"), "  SIZE=(1,1)\n");
  // Seen from above, the view needs as wide an angle upwards as sideways to take in the pit lane.
  const size_t fov = sized.find("FOV=(75,50)");
  ASSERT_NE(fov, std::string::npos);
  sized.replace(fov, strlen("FOV=(75,50)"), "FOV=(75,75)");
  Write("copy/GameData/Locations/Nuerburgring/SIZED.TRK", sized);
  ASSERT_EQ(RunShell(inCopy + "scene frame GameData/Locations/Nuerburgring/SIZED.TRK --view MAINVIEW --screen 1280 720 "
                              "--eye 325 500 256 --angles -1.5707964 0 0 > '" + P("frame.txt") + "' 2>&1"),
            0)
      << Read("frame.txt");
  frame = Read("frame.txt");
  EXPECT_NE(frame.find("view MAINVIEW flags 0x46A viewport 0 0 1280 720 centre 640 360 aspect 1.77778 "), std::string::npos)
      << frame;
  for (const char *mesh : {"ROAD", "KERBS", "GRASS", "PITLANE", "WALLS"})
    EXPECT_NE(frame.find(std::string(" ") + mesh + " " + mesh + "\n"), std::string::npos) << mesh << frame;
  EXPECT_EQ(frame.find(" X"), std::string::npos) << "the timing triggers are hidden\n" << frame;

  // The TV cameras round the lap and the pre-race presentation's walk along the grid, as the
  // program reads them.
  for (const char *race : {"GPNuerburgring", "SPNuerburgring"}) {
    const std::string cams = ReadFileText(loc + race + ".CAM");
    size_t tv = 0;
    for (size_t at = 0; (at = cams.find("TrackingCam=TV", at)) != std::string::npos; at++) tv++;
    EXPECT_GE(tv, 8u) << race << cams;
    EXPECT_NE(cams.find("ActivationRadius=(100)"), std::string::npos) << cams;
    const std::string script = ReadFileText(loc + race + ".grd");
    // The grid's four people before the presentation itself.
    EXPECT_EQ(script.find("GridAnimations\n{\n"), 0u) << script;
    EXPECT_NE(script.find("Instance = GRIDCREW04\n    Period = 2.8"), std::string::npos) << script;
    EXPECT_NE(script.find("\nPreRacePresentation\n{\n"), std::string::npos) << script;
    EXPECT_NE(script.find("Type = GRIDWALK\n    Probability = 1.0"), std::string::npos) << script;
  }
  ASSERT_EQ(RunShell(inCopy + "cam dump GameData/Locations/Nuerburgring/GPNuerburgring.CAM --set tracking > '" +
                     P("cam.txt") + "' 2>&1"),
            0)
      << Read("cam.txt");
  EXPECT_NE(Read("cam.txt").find("TrackingCam=TV01\n"), std::string::npos) << Read("cam.txt");
  EXPECT_NE(Read("cam.txt").find("Flags1=(1)"), std::string::npos) << "the TV cameras zoom on the cars";

  // The core shader archive's shaders.
  ASSERT_EQ(RunShell(inCopy + "gfx shaders --archive gfx.zek > '" + P("shaders.txt") + "' 2>&1"), 0) << Read("shaders.txt");
  const std::string shaders = Read("shaders.txt");
  EXPECT_NE(shaders.find("shader 4 L0DIFFUSET0 class 1 passes 1 "), std::string::npos) << shaders;
  EXPECT_NE(shaders.find("shader 5 L0BUMPT0 class 1 passes 1 "), std::string::npos) << shaders;
  EXPECT_NE(shaders.find("vertexshader vs_l0_bump class 1 decl PSHADEBUMPDECL "), std::string::npos) << shaders;

  ASSERT_EQ(Tool("tec dump '" + data + "/GameData/Locations/specialfx.tec'"), 0) << err;
  EXPECT_NE(out.find("surface 0 materials ROAD dry 1 wet 0.8"), std::string::npos) << out;
  EXPECT_NE(out.find("surface 3 materials WALL dry 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("surface 4 materials PIT dry 1 wet 0.8"), std::string::npos) << out;
  // Every effect of the sample has its system, the pit lane sharing the road's smoke and marks.
  for (const char *type : {"TIRESMOKE", "SKID", "WETSKID", "SPRAY", "DUST", "SPARK", "WALLSKID", "WHITESMOKE",
                           "BLACKSMOKE", "FLAMES", "EXHAUST", "RAIN", "SHARDSMOKE", "SHARDS1", "SHARDS2", "DSRACELINE"})
    EXPECT_NE(out.find(std::string(" type ") + type + " "), std::string::npos) << type << out;
  EXPECT_EQ(out.find("system 16 "), std::string::npos) << "sixteen systems for eighteen lines" << out;
  // Spray is blended by its alpha (source alpha, inverse source alpha): its opacity, thinner at
  // low speed, is what shows.
  const size_t spray = out.find(" type SPRAY ");
  ASSERT_NE(spray, std::string::npos);
  const std::string sprayLine = out.substr(spray, out.find('\n', spray) - spray);
  EXPECT_NE(sprayLine.find(" blend 00060005 "), std::string::npos) << sprayLine;
  // So are smoke and dust, soft puffs as the spray is.
  for (const char *type : {"TIRESMOKE", "DUST", "WHITESMOKE", "BLACKSMOKE", "EXHAUST", "SHARDSMOKE"}) {
    const size_t at = out.find(std::string(" type ") + type + " ");
    ASSERT_NE(at, std::string::npos) << type;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(" blend 00060005 "), std::string::npos) << line;
  }
  EXPECT_NE(out.find("reactions 4 0 1"), std::string::npos) << "the pit lane's two are the road's first two" << out;
  EXPECT_EQ(out.find("\nmessage "), std::string::npos) << out;

  ASSERT_EQ(Tool("tyr '" + data + "/GameData/Teams/ZEKTYRE.tyr'"), 0) << err;
  EXPECT_NE(out.find("brand ZEKTYRE "), std::string::npos);
  EXPECT_NE(out.find(" curves 3 compounds 2"), std::string::npos) << out;

  for (const char *tree : {"/GameData/SIM_OFFICIAL.gdb", "/GameData/Settings.DDB", "/GameData/Talent/Drivers.rcd",
                           "/GameData/Locations/Nuerburgring/GPNuerburgring.gdb"})
    EXPECT_EQ(Tool(std::string("tree dump '") + data + tree + "'"), 0) << tree << err;
  ASSERT_EQ(Tool("tree dump '" + data + "/GameData/Talent/Drivers.rcd'"), 0);
  EXPECT_NE(out.find("Ansel Brandt"), std::string::npos);

  // The car's graphics as a slot loads them: the root and four tyres at the wheel geometry of
  // the ".HDC" (tracks 1.62 and 1.58, wheelbase 2.8, tyre radii 0.32 and 0.34).
  ASSERT_EQ(RunShell(inCopy + "cas load . 'GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car' > '" + P("cas.txt") +
                     "' 2>&1"),
            0)
      << Read("cas.txt");
  const std::string cas = Read("cas.txt");
  // Each wheel's spindle (carrying its brake disc) turns with it; the lamps hang on debris
  // pieces 0 to 4.
  for (const char *line : {"root SLOT000 ", "\nwheel 0 tyre 0.81 0.32 -1.4 spindle 0.81 0.32 -1.4 ",
                           "\nwheel 1 tyre -0.81 0.32 -1.4 ", "\nwheel 2 tyre 0.79 0.34 1.4 ",
                           "\nwheel 3 tyre -0.79 0.34 1.4 spindle -0.79 0.34 1.4 ", "\ndebris 0 ", "\ndebris 4 "})
    EXPECT_NE(cas.find(line), std::string::npos) << line << "\n" << cas;

  // Physics: the description with its engine, gearbox, damage and tyres, from the data folder.
  ASSERT_EQ(RunShell(inCopy + "hdc dump GameData/shared/ZEK_Q9.HDC > '" + P("hdc.txt") +
                     "' 2>&1"),
            0)
      << Read("hdc.txt");
  ASSERT_EQ(RunShell(inCopy + "carsim --seconds 12 GameData/shared/ZEK_Q9.HDC > '" +
                     P("carsim.txt") + "' 2>&1"),
            0)
      << Read("carsim.txt");
  const std::string run = Read("carsim.txt");
  const size_t lastLine = run.rfind("t=12.0 speed=");
  ASSERT_NE(lastLine, std::string::npos) << run;
  EXPECT_GT(atof(run.c_str() + lastLine + strlen("t=12.0 speed=")), 50.0) << "the car accelerates past 50 m/s";
}

TEST_F(GenTool, HeadlessConfigurationAndProfile) {
  ktrn::Config c;
  ASSERT_TRUE(c.Read((data + "/Headless.ini").c_str()));
  EXPECT_EQ(c.gridSize, 16);
  EXPECT_EQ(c.videoDriver, 0);
  EXPECT_EQ(c.videoMode, 0);
  EXPECT_EQ(c.windowedMode, 1);
  EXPECT_STREQ(c.videoGuid.Get(), "5A454B48-4541-444C-4553-530000000000");
  EXPECT_STREQ(c.saveDir.Get(), "UserData\\");
  EXPECT_STREQ(c.profile.Get(), "Headless") << "the windowed profile below its save folder is not its own";
  // Its twin for the OpenGL device, with a profile folder of its own holding the same profile.
  ktrn::Config w;
  ASSERT_TRUE(w.Read((data + "/Windowed.ini").c_str()));
  EXPECT_EQ(w.videoDriver, 0);
  EXPECT_EQ(w.videoMode, 0);
  EXPECT_EQ(w.windowedMode, 1);
  EXPECT_STREQ(w.videoGuid.Get(), "5A454B4F-5045-4E47-4C00-000000000000");
  EXPECT_STREQ(w.saveDir.Get(), "UserData\\Windowed\\");
  EXPECT_STREQ(w.profile.Get(), "Windowed");
  // The same profile, except that the window's race shows shadows and the headless one makes no casters.
  std::string windowed = ReadFileText(data + "/UserData/Windowed/Windowed.PLR");
  const std::string headless = ReadFileText(data + "/UserData/Headless/Headless.PLR");
  EXPECT_NE(headless.find("\nShadows=\"0\"\n"), std::string::npos);
  const size_t at = windowed.find("\nShadows=\"1\"\n");
  ASSERT_NE(at, std::string::npos);
  windowed.replace(at, 13, "\nShadows=\"0\"\n");
  EXPECT_EQ(windowed, headless);

  ASSERT_EQ(Tool("profile check '" + data + "/UserData/Headless/Headless.PLR'"), 0) << err;
  for (const char *line : {"\nSettings Type=\"2\"", "\nQUICK Opponents=\"8\"", "\nQUICK Grid Walkthrough=\"0\"",
                           "\nQUICK Reconnaissance=\"0\"",
                           "\nTrack File=\"GAMEDATA\\LOCATIONS\\Nuerburgring\\GPNuerburgring.TRK\"",
                           "\nTrack Description=\"GPNuerburgring\"",
                           "\nAI Database File=\"GAMEDATA\\LOCATIONS\\Nuerburgring\\GPNuerburgring.AIW\"",
                           "\nVehicle File=\"GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car\"",
                           "\nGDB=\"SIM_OFFICIAL.gdb\"", "\nRecord Replays=\"0\"", "\nPlay Movies=\"0\""})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// The programs' own table: the data as generated passes the start-up check; one byte of the
// AI file changed fails it, naming that file.
TEST_F(GenTool, ProgramsCheckTheGeneratedDataFiles) {
  ASSERT_EQ(Tool("checksums '" + data + "'"), 0) << err;
  Write("sums.txt", out);
  fs::copy(data, P("copy"), fs::copy_options::recursive);
  EXPECT_EQ(Tool("checksums --check sums.txt copy"), 0) << out << err;
  const std::string aiw = "copy/GameData/Locations/Nuerburgring/GPNuerburgring.AIW";
  std::string bytes = Read(aiw);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] ^= 0x01;
  Write(aiw, bytes);
  EXPECT_EQ(Tool("checksums --check sums.txt copy"), 1);
  EXPECT_EQ(out, "Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.AIW\n");

  // The game itself, with the table compiled into it.
  ASSERT_EQ(RunShell("cd '" + P("copy") + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + folder +
                     "/xdg' XDG_RUNTIME_DIR='" + folder + "' '" + ZEK_PATH + "' config=Headless.ini trace=2 >/dev/null 2>&1"),
            1);  // no session starts on data that fails the check
  const std::string trace = Read("copy/UserData/Log/trace.txt");
  EXPECT_NE(trace.find(": Data file check failed: GameData\\Locations\\Nuerburgring\\GPNuerburgring.AIW\n"), std::string::npos)
      << trace;
}

}  // namespace

namespace {

// What `make run` does: the game on the laid-out sample, a headless quick race from start to exit.
TEST_F(GenTool, HeadlessRaceRunsThroughEverySessionPhase) {
  ASSERT_EQ(RunShell("cd '" + std::string(ZEK_SOURCE_DIR) + "' && bash scripts/make-sample.sh '" +
                     fs::path(ZEKTOOL_PATH).parent_path().string() + "' '" + P("run") + "' > '" + P("make.txt") + "' 2>&1"),
            0)
      << Read("make.txt");
  EXPECT_FALSE(Exists("run/src")) << "nothing of data/src is copied";
  const auto built = ContentTree(data), laid = ContentTree(P("run"));
  EXPECT_TRUE(laid == built) << "the laid-out sample is what the build made the table from:" << Differences(laid, built);
  ASSERT_EQ(RunShell("cd '" + P("run") + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + folder +
                     "/xdg' XDG_RUNTIME_DIR='" + folder + "' '" + ZEK_PATH +
                     "' config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2 >/dev/null 2>&1"),
            0);
  const std::string trace = Read("run/UserData/Log/trace.txt");
  size_t at = 0;
  for (const char *step : {"Entered VidMan::Enter()", "Entered Game::Setup()", "Entered Game::Init()",
                           "Entered AIDatabase::Init()", "Entered Game::Restart()", "Entered Game::Post()",
                           "Entered Game::Exit()"}) {
    const size_t found = trace.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " after offset " << at << "\n" << trace;
    at = found;
  }
  // Without a local player the field is drawn for no player's car, and the opponent generator
  // says so ("Could not find vehicle data for player"); any other missing thing is a fault.
  std::string faults = trace;
  for (size_t p; (p = faults.find("Could not find vehicle data for player")) != std::string::npos;) faults.erase(p, 38);
  // The sample track has its start gantry's lights, a pit-exit light and the pit wall's second
  // light (where the pit horn sounds): the steward finds them all.
  EXPECT_EQ(trace.find("Could not find light \"STLITE\""), std::string::npos) << "the start gantry's lights are found";
  EXPECT_EQ(trace.find("Could not find light \"PTLIT01\""), std::string::npos) << "the sample's pit-exit light is found";
  EXPECT_EQ(trace.find("Could not find light \"PTLIT02\""), std::string::npos) << "the pit wall's light is found";
  // The cars go into the track's scene, which the session loads: every root instance is found.
  for (const char *fault : {"Data file check failed", "No scene files found", "No vehicle files found", "Failed reading data for",
                            "Could not find", "cannot start a session", "Cannot read the profile"})
    EXPECT_EQ(faults.find(fault), std::string::npos) << fault << "\n" << trace;
  // Nobody watches and nobody drives: the session ends by itself, and the track's working copy
  // is gone.
  EXPECT_NE(trace.find(": Headless session over: "), std::string::npos) << trace;
  EXPECT_LT(trace.find(": Headless session over: "), trace.find("Entered Game::Post()"));
  // The cars race: every car of the field (all but the safety car) takes the chequered flag.
  int field = 0, finished = 0;
  for (size_t p = 0; (p = trace.find("Entered VehGraphics::Init(", p)) != std::string::npos; ++p)
    if (trace.substr(p, trace.find('\n', p) - p).find("TRACKVEHICLES") == std::string::npos) ++field;
  for (size_t p = 0; (p = trace.find(" finished: ", p)) != std::string::npos; ++p) ++finished;
  EXPECT_GT(field, 1);
  EXPECT_EQ(finished, field) << trace;
  EXPECT_NE(trace.find(": Headless session over: all cars finished at "), std::string::npos) << trace;
  EXPECT_FALSE(Exists("run/UserData/Log/tmp.TRK"));
  EXPECT_TRUE(Exists("run/UserData/Log/HAT")) << "the height tree's cache is written beside it";
}

// The same seed draws the same field of cars in two fresh copies of the content. The field is
// drawn before the first frame, so a few frames of each session are enough.
TEST_F(GenTool, SeededRunsDrawTheSameField) {
  std::string fields[2];
  for (int run = 0; run < 2; ++run) {
    const std::string copy = P("seeded" + std::to_string(run));
    fs::copy(data, copy, fs::copy_options::recursive);
    ASSERT_EQ(RunShell("cd '" + copy + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + folder +
                       "/xdg' XDG_RUNTIME_DIR='" + folder + "' '" + ZEK_PATH +
                       "' config=Headless.ini skipoptions noPlayer framestep=0.5 seed=7 frames=20 trace=2 >/dev/null 2>&1"),
              0);
    const std::string trace = Read("seeded" + std::to_string(run) + "/UserData/Log/trace.txt");
    for (size_t at = 0; (at = trace.find("Entered VehGraphics::Init(", at)) != std::string::npos; ++at)
      fields[run] += trace.substr(at, trace.find('\n', at) - at) + "\n";
    EXPECT_NE(trace.find(": Random numbers drawn from seed 7"), std::string::npos) << trace;
  }
  EXPECT_GT(std::count(fields[0].begin(), fields[0].end(), '\n'), 2) << fields[0];
  EXPECT_EQ(fields[0], fields[1]);
}

}  // namespace

namespace {

TEST_F(GenTool, AiFileReadsBackAndGivesADrivableSpeedProfile) {
  // The copy keeps the configuration the tool may write out of the build's data folder.
  fs::copy(data, P("copy"), fs::copy_options::recursive);
  const std::string inCopy = "cd '" + P("copy") + "' && '" + ZEKTOOL_PATH + "' ";
  const std::string loc = "GameData/Locations/Nuerburgring/";
  ASSERT_EQ(RunShell(inCopy + "aiw info " + loc + "GPNuerburgring.AIW > '" + P("info.txt") + "' 2>&1"), 0)
      << Read("info.txt");
  const std::string info = Read("info.txt");
  for (const char *line : {"pitlanes: 1\n", "startinggrid: 16\n", "pitspots: 52\n", "garagespots: 3\n",
                           "grid spots: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", "pit spots: 0 1 2 3 4 5 6 7 51\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;

  ASSERT_EQ(RunShell(inCopy + "aiw speeds " + loc + "GPNuerburgring.TRK GameData/shared/ZEK_Q9.HDC > '" +
                     P("speeds.txt") + "' 2>/dev/null"),
            0)
      << Read("speeds.txt");
  const std::vector<std::string> lines = Lines(Read("speeds.txt"));
  ASSERT_GT(lines.size(), 2u);
  double lapLength = 0.0, lastTime = -1.0;
  int mainLoop = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    int index = 0, branch = -1;
    double distance = 0, lateral = 0, vertical = 0, limit = 0, profile = 0, time = 0;
    ASSERT_EQ(sscanf(lines[i].c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &index, &branch, &distance, &lateral, &vertical,
                     &limit, &profile, &time),
              8)
        << lines[i];
    EXPECT_LE(profile, limit + 1e-3) << lines[i];
    if (branch != 0) continue;
    ++mainLoop;
    EXPECT_GT(time, lastTime) << lines[i];  // time grows along the main loop
    lastTime = time;
    lapLength = distance;
  }
  EXPECT_GT(mainLoop, 100);
  double lapTime = 0.0;
  ASSERT_EQ(sscanf(lines.back().c_str(), "Estimated lap time: %lf", &lapTime), 1) << lines.back();
  ASSERT_GT(lapTime, 0.0);
  const double meanSpeed = lapLength / lapTime;
  EXPECT_GT(meanSpeed, 15.0);
  EXPECT_LT(meanSpeed, 70.0);
}

}  // namespace
