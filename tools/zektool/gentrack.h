// The circuit generator: a closed centre line from a list of straights and arcs, the stations
// of the AI file along it, a pit lane beside the main straight, the grid, the pits and their
// garages, the surface meshes and the timing triggers; then the circuit's files.
#pragma once
#include <string>
#include <vector>

#include "tools/zektool/genmesh.h"

namespace zekgen {

struct TrackSegment {
  bool arc = false;
  double length = 0;   // metres along the centre line
  double degrees = 0;  // arcs: the turn, positive to the left
  double radius = 0;   // arcs
  double rise = 0;     // height gained over the segment
};

// One race on the circuit: a scene file, an AI file and a game database entry of its own.
struct TrackLayout {
  std::string race;   // file title and race name, e.g. "GPNuerburgring"
  std::string event;  // "EventName"
  std::string track;  // "TrackName"
  int laps = 3;       // "RaceLaps"
  // The program's own lap-time estimate for the sample car on this layout (seconds; 0 none):
  // written as "Race Laptime" and "Qualify Laptime", the fast-forward's reference lap.
  double lapTime = 0;
  // The teams in the order of the pit boxes ("PitOrder", names split at '|'; written as the
  // race's "PITORDER" block), and whether the boxes count from the other end.
  std::vector<std::string> pitOrder;
  bool reversePitOrder = false;
};

struct TrackSpec {
  std::string circuit;  // the folder under GameData/Locations and the archive's owner
  std::string venue;    // "VenueName"
  double roadWidth = 12, kerbWidth = 1, grassWidth = 8, wallHeight = 1.2;
  double spacing = 5;                      // station spacing
  double closeDistance = 3, closeDegrees = 2;  // largest closure error spread over the loop
  double finishAt = 0;                     // distance along the segment list of the finish line
  double sector1 = 1.0 / 3.0, sector2 = 2.0 / 3.0;  // fractions of the lap
  // The pit lane, by distance along the segment list: it leaves the road at pitEntry, reaches
  // its own line at pitEntryEnd, leaves it at pitExitStart and joins the road at pitExit.
  double pitEntry = 0, pitEntryEnd = 0, pitExitStart = 0, pitExit = 0;
  double pitOffset = -19.5;  // lateral offset of the pit lane's centre (negative: right)
  double pitJoin = -3.0;     // lateral offset where it meets the road
  double pitLaneWidth = 8, boxDepth = 5, garageDepth = 10;
  int pitBoxes = 8;
  double boxFirst = 0, boxSpacing = 12;  // along the segment list
  double gridFirst = 8, gridStep = 4, gridColumn = 3;  // metres behind the line, per spot, sideways
  double fuelUse = 2.5;
  std::vector<TrackSegment> segments;
  std::vector<TrackLayout> layouts;
};

// Whether the pit boxes lie on the positive side of the pit lane's waypoints' perps (to the
// right of the driving direction: a pit lane on the right); the AI file's "LeftHandedPits"
// says the opposite.
bool BoxesOnPositiveSide(const TrackSpec &spec);

// Reads the parameter file; false with the reason in `error`.
bool ReadTrackSpec(const char *path, TrackSpec &spec, std::string &error);

struct GenWaypoint {
  V3 pos;
  V3 perp;  // across the way, to the right of the driving direction
  // Widths [0] on perp's negative side (the left), [1] on its positive side (the right).
  double width[4] = {0, 0, 0, 0};
  double dwidth[4] = {0, 0, 0, 0};
  double dry = 0, wet = 0;
  int sector = 0;
  double distance = 0;  // lap distance
  int branch = 0;
  int prev = -1, next = -1, link = -1;
};

struct GenSpot {
  V3 pos;
  double yaw = 0;  // radians; yaw 0 faces -z
};

struct GenPit {
  int index = 0;
  GenSpot pit;
  std::vector<GenSpot> garages;
};

struct GenTrigger {
  std::string name;      // instance and mesh name
  std::string response;  // "TIMING" or "PITSTOP"
  double distance = 0;   // lap distance (main track) or pit-lane position
  V3 corner[4];          // round the quad
  V3 facing;             // the quad's normal: towards the cars that reach it
};

struct TrackModel {
  double rawLength = 0;  // length of the segment list
  double closureMetres = 0, closureDegrees = 0;
  std::vector<GenWaypoint> waypoints;  // the main loop first, then the pit lane
  int mainCount = 0;
  int pitFirst = 0, pitCount = 0;
  int mainEntry = -1, mainExit = -1;  // main-loop waypoints where the pit lane leaves and joins
  double lapLength = 0, sector1End = 0, sector2End = 0;
  std::vector<GenSpot> grid;  // 16 spots
  std::vector<GenPit> pits;   // pits 0 .. boxes-1 and 51
  std::vector<GenMesh> meshes;  // surfaces (in world coordinates) then triggers
  std::vector<GenTrigger> triggers;
};

// Builds the circuit; false (with the reason) when the segment list does not close within the
// spec's tolerance or the pit lane and grid do not fit it.
bool BuildTrack(const TrackSpec &spec, TrackModel &model, std::string &error);

// File texts.
std::string TrackAiText(const TrackSpec &spec, const TrackModel &model, const TrackLayout &layout);
// The scene's MAINVIEW block: behind the grid, looking along it.
std::string MainViewText(const TrackModel &model);
std::string TrackSceneText(const TrackSpec &spec, const TrackModel &model, const TrackLayout &layout);
std::string TrackGdbText(const TrackSpec &spec, const TrackLayout &layout);
// The layout's animated-object definition file: flag marshals and spectators beside the track.
std::string TrackAniText(const TrackModel &model);
// The track camera file (TV cameras round the lap) and the pre-race presentation's script
// (the grid walk).
std::string TrackCamText(const TrackModel &model);
std::string TrackGridScriptText();
// Pictures the track's archive holds beside its meshes: the frames of the pit-exit light and of the
// start lights.
struct TrackArchivePicture {
  std::string name;
  std::vector<unsigned char> bytes;
};
std::vector<TrackArchivePicture> TrackLightPictures();
// The pit boxes' own plain sign pictures ("PBOX%02d.DDS"), one per box.
std::vector<TrackArchivePicture> TrackBoxPictures(int boxes);
// The team logos the pit boxes' signs show, for the shared archive "TEAMMAPS.ZEK": for each team
// "Logo" + the first four characters of its name + ".DDS", its initial on a ground of its own.
std::vector<TrackArchivePicture> TeamLogoPictures(const std::vector<std::string> &teams);

// The folder of the circuit below the data folder, and the paths the program names its files by.
std::string TrackFolder(const TrackSpec &spec);  // "GameData/Locations/<circuit>"
std::string TrackArchiveName(const TrackSpec &spec);  // "<first race>.ZEK"

// A picture file of the circuit pages, its path below OUTDIR and its bytes.
struct TrackPicture {
  std::string path;
  std::vector<unsigned char> bytes;
};
// The sizes of the map and the chooser's icon. The information picture is the map's size: the
// pages place the same corner spots on both.
enum { kTrackMapW = 300, kTrackMapH = 225, kTrackIconW = 96, kTrackIconH = 72 };
// The main-loop waypoints at the middle of the track's corners (runs turning one way by at
// least 20 degrees), in lap order; at most `most`, the first ones of the lap kept.
std::vector<int> TrackCorners(const TrackModel &model, int most);
// The layout's map, hot spots, information picture and chooser icon.
std::vector<TrackPicture> TrackPictures(const TrackSpec &spec, const TrackModel &model, const TrackLayout &layout);

// Writes every file of the circuit below OUTDIR (the data folder). False with a message.
bool WriteTrack(const TrackSpec &spec, const TrackModel &model, const std::string &outDir);

// The sky of every layout: the skybox "SKYBOXI" holding the eight layers (their meshes and
// materials named "SUNRISE", "DAY", "SUNSET", "NIGHT" and "SUNRISER", "DAYR", "SUNSETR",
// "NIGHTR"), the sun and the moon, the cloud layer "CLOUDY" and the night lights
// "NIGHTLIGHT1" and "NIGHTLIGHT2" with scene lights of the same names.
std::vector<GenMesh> SkyMeshes(const TrackModel &model);
std::string SkySceneText(const TrackModel &model);
// The regional sky archive of the tracks' shared folder, as the game finds it from its
// season and tracks folders, and the pictures it holds.
constexpr const char *kSkyFolder = "GameData/Locations/SHARED";
struct SkyArchiveFile {
  std::string name;
  std::vector<unsigned char> bytes;
};
std::vector<SkyArchiveFile> SkyArchiveFiles();
bool WriteSkyArchive(const std::string &outDir);
// A point across the track from the main-loop waypoint nearest a lap distance (negative: to
// the left of the driving direction), on the waypoint's height.
V3 TreePosition(const TrackModel &model, double distance, double across);

}  // namespace zekgen
