// Every global object of the application, defined in one file so that they are built in this
// order and destroyed in the reverse order (the language's rule within one translation unit).
// No constructor here reads another global, so the order decides only the order of
// destruction. Objects without constructors (the trace log, the window manager, the dynamics
// manager, the telemetry block, the track sectors) start zeroed before any of this runs.
// The random source is defined in its own file; it reads no other global either.
#include "LensFlare.h"
#include "Replay.h"
#include "StateMan.h"
#include "ai_db.h"
#include "animation.h"
#include "camera.h"
#include "careerprogress.h"
#include "config.h"
#include "engine/datatree.h"
#include "cornersigns.h"
#include "dictionary.h"
#include "dynman.h"
#include "game.h"
#include "hwinput.h"
#include "netcomm.h"
#include "onscreen.h"
#include "options.h"
#include "osman.h"
#include "pitlanetraffic.h"
#include "plrfile.h"
#include "records.h"
#include "render.h"
#include "searchgrid.h"
#include "setup.h"
#include "sharedtelemetry.h"
#include "sound.h"
#include "specialfx.h"
#include "steward.h"
#include "tire_manager.h"
#include "util.h"
#include "vidman.h"
#include "weather.h"

namespace ktrn {

AIDatabase aiDatabase;
AnimationManager animationManager;
CamMan camMan;
Letterbox letterbox;
Config config;
Dictionary dictionary;
DynMan dynMan;
Game game;
HWInput hwInput;
LensFlare lensFlare;
NetComm netComm;
RecordQueue incomingRecords;
RecordQueue outgoingRecords;
OnScreen onScreen;
Options options;
OSMan osMan;
PlayerFile playerFile;
CareerProgress careerProgress;
Replay replay;
HotLap hotLap;
SearchGrid searchGrid;
VehicleDatabase vehicleDatabase;
TrackDatabase trackDatabase;
Sound sound;
SharedTelemetry sharedTelemetry;
SpecialFX specialFX;
StateMan stateMan;
Steward steward;
PitLaneTraffic pitLaneTraffic;
TireManager tireManager;
Trace trace;
TrackSectors trackSectors;
DataTree gameDatabase;
CornerSigns cornerSigns;
PitExitSigns pitExitSigns;
VidMan vidMan;
Render render;
Weather weather;

}  // namespace ktrn
