// The video manager: display device, the session's track scene and the frame's timing.
#pragma once
#include <cstdint>

#include "engine/perftimer.h"
#include "shell/gameclock.h"
#include "shell/gametypes.h"

struct Scene;
struct Surface;
class DisplayAdapter;
class Engine;

namespace ktrn {

class VidMan {
public:
  // The frame's clocks live in frameClocks (shell/gameclock.h); this manager steps them.
  int modeWidth;         // the current video mode (800 x 600 until a display is chosen)
  int modeHeight;
  PerfTimer frameWatch;  // measures every frame, in and outside the Run phase
  bool frameWatchRunning;
  Engine *engine;        // made by Enter, destroyed by Exit
  Scene *scene;          // the session's track scene, from Init to Post
  int adapterIndex;      // the selected display adapter, -1 before one is
  int modeFormat;        // engine pixel format and refresh of the mode
  int modeRefresh;
  int modeIndex;         // the mode's place in the selected adapter's list, -1 when none was found
  bool windowed;
  bool inScene;          // a renderer scene is open
  bool deviceLost;       // a present reported a lost device this frame
  bool frameTextCreated; // the frame-rate text of the session exists
  // The loading screen: its pictures (null when none loaded), the overlay band's height in
  // pixels and the bar's last drawn position (-999 after new pictures).
  Surface *loadingImage;
  Surface *loadingOverlay;
  int loadingBand;
  int loadingPosition;
  // The cars the loading total counts; -1 takes the session's used slots.
  int loadingCars;
  // "grab=N": the screen is saved after Run frame N is shown; "frames=N": the session ends at
  // the start of frame N + 1. 0: off. Neither applies in network sessions and replays.
  int grabFrame;
  int endFrame;

  VidMan();

  GRes Enter();                  // engine and display device; nonzero ends the program
  // Starts the configuration tool (kConfigurationTool beside the program) after the configured
  // device was found changed.
  static void StartConfigurationTool();
  void SelectAdapter(int index); // the display adapter of the configuration's VIDEODRIVER
  // The index of the mode of exactly that size, format and refresh rate, looked for on the
  // selected adapter first and then on every other one (each adapter looked at becomes the
  // selected one); -1 when no adapter has it.
  int FindDisplayMode(int width, int height, int format, int refresh);
  // Takes the mode found for the four values as the display mode: 0, or 1 with the previous
  // mode kept when none was found.
  int SetDisplayMode(int width, int height, int format, int refresh);
  // Switches the display to the stored mode on the selected adapter, windowed or full screen
  // by WINDOWEDMODE, with vertical sync by VSYNC and the multisampling FSAA asks for. 1 without
  // a selected adapter; a device that refuses the mode is reported in the trace and still 0.
  int ApplyDisplayMode(int index);
  // A window may take any size that fits on the desktop, though the display lists only the
  // modes it can switch to: the usual window sizes up to the desktop's that the adapter lacks are
  // added after its own modes, in a fixed order, so the VIDEOMODE of one of them names the same
  // size at the next start.
  void AddWindowSizes(DisplayAdapter *adapter);
  // The multisample bit the device is asked for by an FSAA value; 0 for none.
  static uint32_t MultisampleForFsaa(int fsaa);
  // The configuration's VIDEOMODE (a mode of the selected adapter) and FSAA applied at once:
  // what the display options change. 1 when the mode does not exist.
  int ChangeDisplayMode(int videoMode, int fsaa);
  GRes Setup();
  GRes Init();                   // loads the track scene; nonzero fails the session
  GRes Restart();                // the clocks start again for the session
  GRes Post();                   // destroys the session's scene
  GRes Exit();
  bool BeginScene();             // begins the frame's scene once; whether one was open
  void EndScene();               // ends it if begun
  int GetColourDepth() const;    // of the selected mode; 16 without an adapter
  bool DrawWordsApply() const;   // "grab=" and "frames=" count: not networked, no replay
  bool SaveGrab();               // the screen as the next "GRAB_%.3d.PNG" of the log folder; false: not saved
  // Screenshots asked for this frame (F12): saved once the frame is shown, each announced
  // with "Screen Saved".
  int screenshotsPending = 0;
  void Update();                 // end of a Run frame: time scale and the frame's clock step
  // The time-scale keys of a Run frame: Left Ctrl + G switches slow motion (0.12 <-> 1.0),
  // then Left Ctrl + T or the "Time Acceleration" control time lapse (1.0 -> 30.0, any other
  // -> 1.0). A network session or a viewed replay runs at 1.0 whatever is pressed.
  void UpdateTimeScaleKeys();
  // The scene's groups 0x40, 0x80 and 0x100 shown by the Game's session kind (the restart of a
  // session and the restore of a save state call it); SessionVisibleGroups gives the groups on.
  void SetSessionVisibility();
  static uint32_t SessionVisibleGroups(int sessionKind);
  // Escape opens and closes the pause menu (not in a network session or while a file is
  // viewed); the "Pause" control pauses without the menu.
  void HandlePauseKeys();
  // Pauses or resumes the game and its sounds; nothing in a network session, while a file is
  // viewed, or in a race while the menus are up.
  void TogglePause();
  // The loading screen's picture and progress bar; newImage chooses the pictures afresh. The
  // screen is finished (overlay, pictures released) once the progress reaches the total of
  // the session's cars.
  void DrawLoadingScreen(bool newImage, float progress);
  // The loading screen's total in hundredths for a number of cars: floor(1.5 x cars + 113).
  static int LoadingTotal(int cars);
  void ChooseLoadingImages();
  void ReleaseLoadingImages();
  // Shows the frame: kind 2 windowed, else 1, plus 4 with overlay or while the menus are up.
  int Present(bool overlay);
  // Plays a movie full screen: 1 when it cannot be opened, -1 when skipped with Escape, else 0.
  int PlayMovie(const char *file, bool skippable);
  // Shows a picture full screen for a time; false when it cannot be loaded.
  bool ShowImage(const char *file, float seconds, bool skippable);
  // A frame's time from the monotonic clock into both frame times and both clocks (frames
  // outside the Run phase: the front end's).
  void UpdateFrameTime();
  // Forgets the time since the last frame: a dedicated server that slept while nobody was
  // connected starts its next frame from now, not with the whole sleep as one frame.
  void SkipElapsed();
  // 0: real time (1.0), 1: time lapse (30.0), 2: slow motion (0.12); other values change nothing.
  void SetTimeScalePreset(int preset);
  // The clock step of a Run frame from a measured real frame time: the real clock always
  // moves (by the fixed step when one applies, else by the measured time, offline at most half
  // a second); the game clock by the fixed step when one is given and allowed, else by the scaled
  // time (at most 0.5 s of it reported as the game frame time), not at all while paused.
  void StepClocks(double measured);
  // True when "framestep" drives this frame: not in a network session, not while a replay
  // file is viewed.
  bool FixedStepApplies() const;
  // The game time at this moment: the frame's clock plus the real time since it was stepped
  // while the clock runs in real time, else the frame's clock. What arrives from the network
  // between two frames is timed by it.
  double GameClockNow() const;
  // The game clock as others read and set it (the network session keeps it in step with its
  // host through these): the clock with the running frame's time so far; setting it puts the
  // clock at the time, from which the running frame goes on.
  double GetGameTime() const { return GameClockNow(); }
  void SetGameTime(double seconds) { frameClocks.gameClock = seconds; }
};

extern VidMan vidMan;
// The identifier of the base renderer's one adapter ("ZEKHEADLESS").
extern const char kHeadlessGuid[];
// The file name of the configuration tool, looked for in the program's folder.
extern const char kConfigurationTool[];
// Reads "grab=%d" and "frames=%d" from the command line (exact case, whole words); a value
// below 1 or not a number is refused with a level-1 trace and leaves the setting.
void ParseDrawWords(const char *commandLine, int *grab, int *frames);  // defined in globals.cpp (build order of the globals)

// Copies a text file line by line: the source through the data-file reader (it may lie in an
// archive), the destination created afresh without following a symbolic link in its place.
// Every line ends with a line feed, carriage returns are dropped, and a last line feed follows.
// 0, or -1 when either file cannot be opened (said at trace level 1; the destination only
// outside the Run phase).
int CopyTextFile(const char *source, const char *destination);

}  // namespace ktrn
