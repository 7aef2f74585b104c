// The replay recorder and player.
#pragma once
#include "multiplayer/replaytape.h"
#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

class Replay {
public:
  static constexpr float kFormatVersion = kReplayWriteVersion;  // what new replay files are written with
  float version = kFormatVersion;  // the version the recorder writes into its file header
  bool overlay = false;   // the replay overlay shows
  ReplayTape tape{TAPE_REPLAY};
  // Where the dated file name's local date and time come from; the clock when null (tests
  // give their own).
  bool (*localDate)(ReplayDate &out) = nullptr;

  // Test seam: presses the "Instant Replay" control once, as the input would.
  bool instantReplayPressed = false;

  GRes Setup();
  GRes Init();
  GRes Restart();
  void UpdatePlayback();  // per frame: due events of a viewed replay
  void RecordIncoming();  // per frame: keeps the received records
  void RecordFrame();     // per frame: keeps the frame's own records
  // The vehicle-state record of a slot at the tape's present playback time and that time;
  // false when the tape holds none.
  bool GetVehicleRecord(int slotIndex, PackedRecord &record, float *time);
  GRes Post();
  GRes Exit();
  // Recording stops while set (save states, simulated sessions).
  void SetRecordingPaused(bool paused) { tape.recordingPaused = paused; }
  // The file chosen to be viewed by the next session.
  void SetFileToView(const char *path) { tape.viewPath.Assign(path ? path : ""); }
  // What the replay page does with a chosen file: the file opens, is set to be viewed, the
  // slots count as prepared and the game type becomes Replay. False when it does not open.
  bool ChooseFileToView(const char *path);
  // False only while a file or an instant replay is viewed with the transport not playing
  // forward.
  bool IsPlayingForward() const;
  // From the pause menu: the instant replay of the running session (not in a network session).
  void RequestInstantReplay();
  void RunInstantReplay(float length);
  // The "Instant Replay" control was triggered this frame (or the test seam pressed it).
  bool TakeInstantReplayPress();
  // The file this session's recording is stored as.
  bool MakeFileName(char *out, size_t size);

private:
  bool Recordable() const;
  void LoadFileToView();  // Init of a session that views a file  // the session's frames are recorded now
};

extern Replay replay;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
