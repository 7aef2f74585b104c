// The file pages' fixture: an application manager on the recording engine that has read a small
// menu (the real reader and factory), the scratch folder as the working folder, and writers of
// ".Vcr" replays and ".HQL" hot laps through the recorder's own tape.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/guilayer.h"
#include "gui/optionsoscreader.h"
#include "records/packedstate.h"
#include "multiplayer/hotlap.h"
#include "records/records.h"
#include "multiplayer/replaytape.h"
#include "screens/appguimanager.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/app/gui/gui_fixture.h"
#include "vehicle/slot.h"

namespace filepages {

inline std::string GizmoLine(const char *type, const char *name) {
  return std::string("    GIZMO=\"") + type + "\"\n    {\n      NAME=\"" + name + "\"\n    }\n";
}

inline std::string PageText(const char *name, const std::string &gizmos = "") {
  return std::string("  PAGE\n  {\n    NAME=\"") + name + "\"\n" + gizmos + "  }\n";
}

inline std::string MenuText(const std::string &pages) {
  return "OPTIONSFONT=\"F\"\n{\n  FILE=\"FIXTURE\"\n}\nLAYER=\"NORMAL\"\n{\n  NAME=\"base\"\n" + pages +
         "}\nDOPAGE\n";
}

// A recording from 0 to `length` seconds of one car, with bookmarks at the times given.
inline bool WriteTape(const std::string &path, int kind, float length, const std::vector<float> &bookmarks,
                      const char *driver = "Ann", float lapTime = 0.0f) {
  ktrn::ReplayTape tape(kind);
  if (!tape.Open(path.c_str(), true)) return false;
  tape.Reset();
  if (kind == ktrn::TAPE_GHOST) {
    SafeCopy(tape.hotLap.driver, driver);
    SafeCopy(tape.hotLap.vehicle, "Test Car");
    tape.hotLap.lapTime = lapTime;
    tape.hotLap.weather = 2;
    tape.hotLap.difficulty = 1;
    tape.hotLap.aids[3] = 1;  // automatic gears
    tape.hotLap.aids[4] = 2;  // traction control high
  }
  ktrn::PackedRecord r;
  memset(&r, 0, sizeof r);
  r.header = ktrn::PackedRecord::MakeHeader(ktrn::RECORD_STATE, 0, ktrn::STATE_PAYLOAD_BYTES, 0, ktrn::SESSION_RACE,
                                            ktrn::DELIVERY_NORMAL);
  for (float t = 0.0f; t <= length + 0.001f; t += length / 4.0f) {
    r.value = t;
    tape.StartBucket(t);
    tape.AddRecord(r, t);
  }
  for (float b : bookmarks) tape.AddBookmark(b, "mark");
  tape.FlushAll();
  tape.Close(true, nullptr);
  return DataFile::CanOpenRead(path.c_str());
}

class FilePagesTest : public guitest::GuiTest {
protected:
  ktrn::AppGuiManager *app = nullptr;
  std::string keptOptions, keptSave, keptTrack, keptReplayDir, keptGhostFolder;
  int keptType = 0;

  void SetUp() override {
    GuiTest::SetUp();
    if (HasFatalFailure()) return;
    keptOptions = ktrn::config.optionsDir.Get();
    keptReplayDir = ktrn::config.replayDir.Get();
    keptSave = ktrn::playerFile.saveFolder.Get();
    keptTrack = ktrn::playerFile.trackFile.value.Get();
    keptGhostFolder = ktrn::hotLap.ghostFolder.Get();
    keptType = ktrn::playerFile.settingsType.value;
    ktrn::config.optionsDir.Set("");
    ktrn::game.phase = ktrn::PHASE_POST;
    for (ktrn::Slot &s : ktrn::slots) s.vehicle.control = ktrn::CONTROL_NONE;
    ktrn::playerFile.trackFile.value.Assign("GameData\\Locations\\X\\GPTest.TRK");
    ktrn::frontEndState = 0;
    mkdir("replays", 0755);
    ktrn::config.replayDir.Assign("replays\\");
  }
  void TearDown() override {
    ktrn::appGui = nullptr;
    delete app;
    app = nullptr;
    DeleteMemFile(ktrn::kStoredLapFile);
    ktrn::config.optionsDir.Set(keptOptions.c_str());
    ktrn::config.replayDir.Assign(keptReplayDir.c_str());
    ktrn::playerFile.saveFolder.Set(keptSave.c_str());
    ktrn::playerFile.trackFile.value.Assign(keptTrack.c_str());
    ktrn::hotLap.ghostFolder.Assign(keptGhostFolder.c_str());
    ktrn::playerFile.settingsType.Set(keptType);
    ktrn::frontEndState = 0;
    GuiTest::TearDown();
  }
  // The engine and an application manager that has read the menu text, as the front end's.
  void ReadApp(const std::string &menu) {
    Up();
    FixtureFont();
    ASSERT_TRUE(WriteFileText("zek.mnu", menu));
    app = new ktrn::AppGuiManager;
    ASSERT_EQ(app->reader->Read(app, 0, 0), 0);
    app->MarkLoaded();
    app->RefreshAll();
    ktrn::appGui = app;
  }
  // Shows the page at once (the manager shows it at its next update).
  void Go(const char *page) {
    ASSERT_GT(app->GoToPage(page, false), 0);
    if (app->stackTop) app->stackTop->ShowPending();
  }
  template <class T> T *Find(const char *name) {
    T *g = dynamic_cast<T *>(app->FindGizmo(name));
    EXPECT_NE(g, nullptr) << name;
    return g;
  }
  // One frame's work of a gizmo's page: its tick with the frame time.
  void Frames(ktrn::Gizmo *g, float seconds, int count = 1) {
    app->frameTime = seconds;
    for (int i = 0; i < count; i++) g->Tick();
  }
};

}  // namespace filepages
