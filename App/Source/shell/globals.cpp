// Every global object of the application, defined in one file so that they are built in this
// order and destroyed in the reverse order (the language's rule within one translation unit).
// No constructor here reads another global, so the order decides only the order of
// destruction. Objects without constructors (the window manager, the dynamics manager, the
// auto-launch mode, the telemetry block, the track sectors) start zeroed before any of this
// runs, as does the trace log, which is the floor's (shell/trace.cpp) and only closed here; the
// random source's constructor sets only its own fields. The slots are built one by one in index
// order and destroyed in reverse.
#include "presentation/lensflare.h"
#include "multiplayer/replay.h"
#include "gamesetup/stateman.h"
#include "race/aidatabase.h"
#include "characters/animationmanager.h"
#include "shell/autolaunch.h"
#include "presentation/camman.h"
#include "vehicle/collisionregistry.h"
#include "vehicle/piecelaunchqueue.h"
#include "gamesetup/careerprogress.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/setupmanager.h"
#include "shell/config.h"
#include "engine/datatree.h"
#include "presentation/cornersigns.h"
#include "gamesetup/dictionary.h"
#include "vehicle/dynman.h"
#include "shell/game.h"
#include "input/hwinput.h"
#include "shell/headtrack.h"
#include "physics/hdvehicle.h"
#include "multiplayer/netcomm.h"
#include "gui/messagelist.h"
#include "vehicle/htree.h"
#include "gui/onscreen.h"
#include "gui/options.h"
#include "shell/osman.h"
#include "race/pitlanetraffic.h"
#include "gamesetup/plrfile.h"
#include "multiplayer/recordcheck.h"
#include "records/records.h"
#include "presentation/render.h"
#include "vehicle/searchgrid.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/vehicledatabase.h"
#include "shell/sharedtelemetry.h"
#include "sound/ambientsounds.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "presentation/specialfx.h"
#include "vehicle/surfaces.h"
#include "race/safetycar.h"
#include "vehicle/slot.h"
#include "race/steward.h"
#include "physics/tiremanager.h"
#include "shell/trace.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "vehicle/trackconditions.h"
#include "presentation/letterbox.h"
#include "multiplayer/hotlap.h"
#include "gamesetup/trackdatabase.h"
#include "race/tracksectors.h"
#include "shell/random.h"
#include "presentation/pitexitsigns.h"
#include "presentation/preracepresentation.h"
#include "presentation/presentationevents.h"
#include "gui/tvoverlayman.h"

namespace ktrn {

namespace {

// The game keeps its log in the configuration's log folder, the server program in its own.
const char *ProgramTraceFolder() {
  return netComm.IsServerProgram() ? config.GetLogDir(false) : config.logDir.Get();
}

// The trace log's place in the order: made, it names the log's folder; destroyed, it closes the
// log, after the globals below it and before those above it.
struct TraceLogPlace {
  TraceLogPlace() { SetTraceFolderSource(ProgramTraceFolder); }
  ~TraceLogPlace() { trace.Close(); }
};

}  // namespace

AIDatabase aiDatabase;
AutoLaunchHolder autoLaunch;
AnimationManager animationManager;
CamMan camMan;
CollisionRegistry collisionRegistry;
PieceLaunchQueue pieceLaunches;
Letterbox letterbox;
TvOverlayMan tvOverlayMan;
Config config;
Dictionary dictionary;
Slot slots[SLOT_COUNT];
DynMan dynMan;
Game game;
HWInput hwInput;
HeadTracker headTracker;
LensFlare lensFlare;
MessageList messageList;
NetComm netComm;
RecordQueue incomingRecords;
RecordQueue outgoingRecords;
RecordCheck recordCheck;
OnScreen onScreen;
Options options;
OSMan osMan;
PlayerFile playerFile;
CarSetup garage;
SetupManager setupManager;
HDVehicle hdVehicle;  // after the garage, which its destructor hands the last readouts to
CareerProgress careerProgress;
Replay replay;
HotLap hotLap;
SearchGrid searchGrid;
VehicleDatabase vehicleDatabase;
TrackDatabase trackDatabase;
SelectionList gameFilterList;
ClassFilter classFilter;
MixerAudioDevice audioDevice;
AmbientSounds ambientSounds;
Sound sound;
SharedTelemetry sharedTelemetry;
SpecialFX specialFX;
SurfaceTable surfaceTable(&specialFX);  // the effects take the surface file's effect lines
HTree hTree;  // after the surface table its leaves point into
StateMan stateMan;
Steward steward;
PreRacePresentation preRacePresentation;
SafetyCar safetyCar;
PitLaneTraffic pitLaneTraffic;
TireManager tireManager;
TraceLogPlace traceLogPlace;  // the trace log (shell/trace.cpp) is closed here
TrackSectors trackSectors;
RandomSource randomSource;
DataTree gameDatabase;
CornerSigns cornerSigns;
PitExitSigns pitExitSigns;
VidMan vidMan;
Render render;
TrackConditions trackConditions;
Weather weather(&trackConditions);  // the weather decides the conditions the cars read
// The game shows what the simulation tells; the dedicated server's main takes the table away
// before anything runs. Constant-initialised, so every step sees it installed.
PresentationEvents presentationEvents;
SimEvents *simEvents = &presentationEvents;
CameraInput cameraInput;

}  // namespace ktrn
