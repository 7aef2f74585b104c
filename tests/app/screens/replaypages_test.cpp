// The replay pages on a small menu read by the real reader: the recursive list of ".Vcr" files
// with their full paths, rescanned while shown; play, delete and rename acting on the listed
// file in its own folder; the transport buttons and the position slider on a viewed tape; the
// bookmark marks and the buttons' fade-in.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "gui/options.h"
#include "multiplayer/replay.h"
#include "presentation/vidman.h"
#include "screens/apptextinput.h"
#include "screens/listedfiles.h"
#include "screens/replaypages.h"
#include "shell/game.h"
#include "sound/mixeraudiodevice.h"
#include "sound/sound.h"
#include "tests/app/screens/filepages_fixture.h"
#include "vehicle/dynman.h"

using namespace ktrn;

namespace {

// Each test builds its files under replays, then calls Show, then selects a row and releases
// buttons found by name. The buttons are never handed the list, so what joins them is the
// program's shared state: the selected row, the front end texts, the game's replay mode and the
// player file.
class ReplayPagesTest : public filepages::FilePagesTest {
protected:
  // Null until Show has run; Select and Rows use it unchecked, so they have to come after Show.
  ReplayFileList *list = nullptr;

  // A failed assertion in the base SetUp returns only from that function, hence the check before
  // going on. The mkdir results are ignored, as a folder that already exists serves as well. The
  // overwrite flag outlives a test: left set, it would make the first confirmation in the rename
  // test replace the file without asking.
  void SetUp() override {
    FilePagesTest::SetUp();
    if (HasFatalFailure()) return;
    mkdir("replays", 0755);
    mkdir("replays/old", 0755);
    config.replayDir.Assign("replays\\");
    replayOverwriteAsked = false;
  }
  // Undoes what the play test leaves in globals, namely the viewing mode and the path of the tape
  // to view, before the base takes the pages down.
  void TearDown() override {
    replayControlTape = nullptr;
    game.replayMode = REPLAY_OFF;
    replay.SetFileToView("");
    FilePagesTest::TearDown();
  }
  // The rename and overwrite pages carry no gizmos; they exist so that Go and the confirm button
  // have a page to switch to. The confirm button sits on the studio page with the others, because
  // the tests call its handler directly. The assertion returns from Show only, not from the test
  // that called it.
  void Show() {
    using namespace filepages;
    ReadApp(MenuText(PageText("REPLAY_STUDIO_SIMMAIN", GizmoLine("APP_Unique_Selbox_ReplayFileList", "list") +
                                             GizmoLine("APP_Button_PlayReplay", "play") +
                                             GizmoLine("APP_Button_DeleteReplay", "delete") +
                                             GizmoLine("APP_Button_ReplayRenameSelect", "rename") +
                                             GizmoLine("APP_Button_ReplayRenameConfirm", "confirm")) +
                     PageText("REPLAY RENAME") + PageText("REPLAY OVERWRITE CONFIRM")));
    Go("REPLAY_STUDIO_SIMMAIN");
    list = Find<ReplayFileList>("list");
    ASSERT_NE(list, nullptr);
  }
  // The length is what tells two recordings apart after a rename, so tests that care pass their
  // own; the empty braces mean no bookmarks.
  bool Write(const char *path, float length = 20.0f) { return filepages::WriteTape(path, TAPE_REPLAY, length, {}); }
  // Selects the row whose file is that path (relative to the working folder).
  bool Select(const char *path) {
    // Matches the end of the row's full path. The size test has to come first: the sizes are
    // unsigned, so for a shorter path the subtraction would wrap round and compare would throw.
    // The first match wins, so a file name that occurs in two folders must be given with its
    // folder, as in old/Race1.Vcr.
    for (int i = 0; i < list->RowCount(); i++)
      if (list->GetRow(i)->data.size() >= strlen(path) &&
          list->GetRow(i)->data.compare(list->GetRow(i)->data.size() - strlen(path), std::string::npos, path) == 0) {
        // SelectRow counts rows from 1 while GetRow counts from 0, hence i + 1.
        list->SelectRow(i + 1, false);
        return true;
      }
    return false;
  }
  // Returns the texts as displayed, without folder or extension, so files of one name in two
  // folders give equal entries.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < list->RowCount(); i++) rows.push_back(list->GetRowText(i));
    return rows;
  }
};

TEST_F(ReplayPagesTest, TheListIsRecursiveAndRescannedWhileShown) {
  ASSERT_TRUE(Write("replays/Race1.Vcr"));
  ASSERT_TRUE(Write("replays/old/Race1.Vcr"));
  // The escape in the name stands for character 0x3F, the question mark, so the row must read
  // Q?Run.
  ASSERT_TRUE(Write("replays/Q+~3fRun.Vcr"));
  // Without its extension this name is empty, so the file must not make a row; the next one is
  // kept out by its extension.
  ASSERT_TRUE(WriteFileText("replays/.Vcr", "no name"));
  ASSERT_TRUE(WriteFileText("replays/notes.txt", "not a replay"));
  Show();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Q?Run", "Race1", "Race1"})) << "unescaped, sorted, no empty name";
  for (int i = 0; i < list->RowCount(); i++) EXPECT_NE(list->GetRow(i)->data.find("replays/"), std::string::npos);
  ASSERT_TRUE(Select("old/Race1.Vcr"));

  // A file made while the page shows appears within 3.5 s, the selection staying on its file.
  ASSERT_TRUE(Write("replays/old/Late.Vcr"));
  // Six frames of half a second make 3.0 s and the list still has its old rows; the seventh
  // reaches 3.5 s and must bring the new one. A changed rescan period has to stay between those
  // two for this to hold.
  Frames(list, 0.5f, 6);
  EXPECT_EQ(list->RowCount(), 3) << "not before the rescan";
  Frames(list, 0.5f, 1);
  EXPECT_EQ(list->RowCount(), 4);
  // Late sorts ahead of the other names, so the selected file's row number goes up by one at the
  // rescan. A selection kept by row number would now point at a different row, which is why the
  // path is checked.
  const char *selected = SelectedReplayPath();
  ASSERT_NE(selected, nullptr);
  EXPECT_NE(std::string(selected).find("/old/Race1.Vcr"), std::string::npos) << selected;

  // Hiding the page hands the row's name to the rename box.
  list->OnPageHide();
  EXPECT_STREQ(GetFrontEndText(TEXT_REPLAY_RENAME), "Race1");
}

// Both files show as Race1, so a delete that went by the displayed name could hit the wrong one;
// only the row's path tells them apart.
TEST_F(ReplayPagesTest, DeleteRemovesOnlyTheListedFileEvenReadOnly) {
  ASSERT_TRUE(Write("replays/Race1.Vcr"));
  ASSERT_TRUE(Write("replays/old/Race1.Vcr"));
  ASSERT_EQ(chmod("replays/old/Race1.Vcr", 0444), 0);
  Show();
  auto *del = Find<DeleteReplayButton>("delete");
  // The button takes its disabled state from the selection in OnFrame, so OnFrame has to run again
  // after Select before the flag is read.
  del->OnFrame();
  EXPECT_TRUE(del->disabled) << "nothing selected";
  ASSERT_TRUE(Select("old/Race1.Vcr"));
  del->OnFrame();
  EXPECT_FALSE(del->disabled);
  EXPECT_EQ(del->OnReleased(), 0);
  EXPECT_FALSE(FileExists("replays/old/Race1.Vcr"));
  EXPECT_TRUE(FileExists("replays/Race1.Vcr")) << "the same name in the replay folder stays";
  // No frame has run since the release, so the button itself must have brought the list up to date
  // instead of waiting for the timed rescan.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Race1"}));
}

TEST_F(ReplayPagesTest, PlayChoosesTheListedFileForTheNextSession) {
  ASSERT_TRUE(Write("replays/old/Race1.Vcr"));
  Show();
  auto *play = Find<PlayReplayButton>("play");
  ASSERT_TRUE(Select("old/Race1.Vcr"));
  // Starts from another game type so that the change to GAMETYPE_REPLAY made by the button can be
  // seen.
  playerFile.settingsType.Set(GAMETYPE_PRACTICE);
  EXPECT_EQ(play->OnReleased(), 0);
  EXPECT_EQ(frontEndState, FRONTEND_OUTCOME_START);
  EXPECT_EQ(game.replayMode, REPLAY_VIEWING);
  EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_REPLAY);
  EXPECT_NE(std::string(replay.tape.viewPath.Get()).find("/old/Race1.Vcr"), std::string::npos);

  // A listed file gone since the last scan does nothing.
  frontEndState = 0;
  // Both results of the first release are cleared, otherwise the checks after the second would see
  // the old values.
  game.replayMode = REPLAY_OFF;
  // The file goes without a frame in between, so the list still shows and selects it; the button
  // has to look at the disk itself.
  ASSERT_EQ(remove("replays/old/Race1.Vcr"), 0);
  EXPECT_NE(play->OnReleased(), 0) << "the page's actions do not follow";
  EXPECT_EQ(frontEndState, 0);
  EXPECT_EQ(game.replayMode, REPLAY_OFF);
}

// Writing a ghost lap, or a viewed replay's changed bookmarks, of more than a minute of tape
// takes a moment: the pages show the wait message then, and not for shorter tapes.
TEST_F(ReplayPagesTest, LongTapesShowTheWaitMessageWhileWritten) {
  Show();
  // The pages' timed message as the flow manager hands it over (it is drawn at once).
  static std::string shown;
  // The links are shared by the whole program, so a copy is kept and put back at the end of the
  // test.
  const OptionsLinks keptLinks = Options::links;
  Options::links.timedMessage = [](const char *text, float) { shown = text; };
  struct Case {
    int kind;
    float length;
    bool wait;
  } cases[] = {{TAPE_GHOST, 70.0f, true}, {TAPE_GHOST, 50.0f, false}, {TAPE_REPLAY, 70.0f, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " length " << c.length);
    shown.clear();
    // The limit is 60 s and counts for ghosts here: 70 s shows the message, 50 s does not, and a
    // freshly written replay of 70 s does not either.
    ASSERT_TRUE(filepages::WriteTape("replays/lap.tape", c.kind, c.length, {}));
    EXPECT_EQ(shown, c.wait ? "Please wait..." : "");
  }
  for (float length : {70.0f, 50.0f}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(Write("replays/Long.Vcr", length));
    ReplayTape tape(TAPE_REPLAY);
    ASSERT_TRUE(tape.OpenForViewing("replays/Long.Vcr", "replays/view.tmp"));
    // Cleared after the tape is written and opened, so that any text found later comes from Close.
    shown.clear();
    // The added bookmark is the change that gives Close something to write back; with 70 s of tape
    // that brings the message, with 50 s it does not.
    tape.AddBookmark(10.0f, "mark");
    tape.Close(false, nullptr);
    EXPECT_EQ(shown, length > 60.0f ? "Please wait..." : "");
  }
  Options::links = keptLinks;
}

TEST_F(ReplayPagesTest, RenameInItsFolderAsksOnceBeforeReplacing) {
  ASSERT_TRUE(Write("replays/old/Race1.Vcr", 20.0f));
  ASSERT_TRUE(Write("replays/old/Best.Vcr", 8.0f));
  Show();
  auto *select = Find<ReplayRenameButton>("rename");
  // Both buttons are of one class and are told apart by the gizmo type in the menu: the first
  // begins the rename, the second carries it out with the text in the rename box.
  auto *confirm = Find<ReplayRenameButton>("confirm");
  ASSERT_TRUE(Select("old/Race1.Vcr"));
  EXPECT_EQ(select->OnReleased(), 0);
  Go("REPLAY RENAME");
  EXPECT_STREQ(GetFrontEndText(TEXT_REPLAY_RENAME), "Race1") << "the list hands its row to the rename box";

  // Only the letter case differs: nothing happens.
  SetFrontEndText(TEXT_REPLAY_RENAME, "RACE1");
  EXPECT_EQ(select->OnReleased(), 0);
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_TRUE(FileExists("replays/old/Race1.Vcr"));
  EXPECT_FALSE(FileExists("replays/old/RACE1.Vcr"));

  // Refused names build no path.
  for (const char *bad : {"../Race2", "sub/Race2", "a\\b", "x\x01y", ""}) {
    // The names cover a climb to the parent folder, a subfolder, a backslash, a control character
    // and the empty name. In the fourth the hex escape ends before the y, which is no hex digit.
    SetFrontEndText(TEXT_REPLAY_RENAME, bad);
    EXPECT_EQ(confirm->OnReleased(), -1) << bad;
  }
  EXPECT_TRUE(FileExists("replays/old/Race1.Vcr"));
  EXPECT_STREQ(app->GetCurrentPageName(), "REPLAY RENAME");

  // Onto an existing name: the question once, the replacement at the second confirmation.
  SetFrontEndText(TEXT_REPLAY_RENAME, "Best");
  // The result -1 keeps the page's own actions from following, while the button itself switches to
  // the question page. The file must still be there at this point, as nothing has been agreed to.
  EXPECT_EQ(confirm->OnReleased(), -1);
  EXPECT_STREQ(app->GetCurrentPageName(), "REPLAY OVERWRITE CONFIRM");
  EXPECT_TRUE(FileExists("replays/old/Race1.Vcr"));
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_FALSE(FileExists("replays/old/Race1.Vcr"));
  // The name alone cannot show which recording survived, so the header is read: Race1 was written
  // with 20 s and the old Best with 8 s.
  ReplayTape check(TAPE_REPLAY);
  DataFile f;
  ASSERT_TRUE(f.OpenRead("replays/old/Best.Vcr", 0));
  ASSERT_TRUE(check.ReadHeader(f));
  EXPECT_FLOAT_EQ(check.GetLength(), 20.0f) << "the renamed recording replaced the old one";
  EXPECT_FALSE(FileExists("replays/Best.Vcr")) << "renamed in its own folder";

  // A plain rename to a new name, listed at once.
  Go("REPLAY_STUDIO_SIMMAIN");
  // Works only if the list has picked up the result of the replacement, since Best is now the
  // renamed file.
  ASSERT_TRUE(Select("old/Best.Vcr"));
  EXPECT_EQ(select->OnReleased(), 0);
  Go("REPLAY RENAME");
  SetFrontEndText(TEXT_REPLAY_RENAME, "Final");
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_TRUE(FileExists("replays/old/Final.Vcr"));
  // A single row is left: Race1 took the place of Best, and that file then became Final.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Final"}));
}

// A tape viewed from 0 to 40 s with bookmarks at 10 and 30 s, and a sound device that counts
// its stops.
struct CountingDevice : MixerAudioDevice {
  int stops = 0;
  void StopAll() override {
    // Counts and then passes the call on, so the device still does its normal work.
    ++stops;
    MixerAudioDevice::StopAll();
  }
};

// The controls take no tape as an argument and find it through replayControlTape, so SetUp points
// that global at the fixture's own tape. The sound device is swapped in the same way. Both objects
// die with the fixture, so TearDown has to take the pointers back first.
class ReplayControlsTest : public filepages::FilePagesTest {
protected:
  ReplayTape tape{TAPE_REPLAY};
  CountingDevice device;
  AudioDevice *keptDevice = nullptr;

  void SetUp() override {
    FilePagesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(filepages::WriteTape("view.Vcr", TAPE_REPLAY, 40.0f, {10.0f, 30.0f}));
    ASSERT_TRUE(tape.OpenForViewing("view.Vcr", "view.tmp"));
    tape.frameTimeOverride = 0.1f;
    replayControlTape = &tape;
    keptDevice = sound.device;
    sound.device = &device;
  }
  void TearDown() override {
    sound.device = keptDevice;
    replayControlTape = nullptr;
    FilePagesTest::TearDown();
  }
};

TEST_F(ReplayControlsTest, TransportButtonsSendTheirCommands) {
  // Later figures rest on this: 40 s of tape with marks at a quarter and three quarters of it.
  ASSERT_FLOAT_EQ(tape.GetLength(), 40.0f);
  ASSERT_EQ(tape.GetBookmarkCount(), 2);
  struct Case {
    int button;
    std::vector<int> modes;  // after each release
  } cases[] = {
      {TYPE_REPLAY_REWIND, {3, 2, 3}},
      {TYPE_REPLAY_FAST_FORWARD, {7, 8, 7}},
      {TYPE_REPLAY_PLAY, {6, 6}},
      {TYPE_REPLAY_TO_BEGINNING, {0}},
      {TYPE_REPLAY_STOP, {5}},
      {TYPE_REPLAY_TO_END, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    ReplayControlButton b(c.button);
    // Every button starts from plain play, so the first mode in its list does not depend on the
    // button before it.
    tape.Command(TRANSPORT_PLAY);
    for (int m : c.modes) {
      EXPECT_EQ(b.OnPressed(), 0);
      EXPECT_TRUE(b.held);
      // The mode is checked only after the release. Rewind and fast forward switch between two
      // speeds on repeated releases, 3, 2, 3 and 7, 8, 7, while play stays at 6.
      EXPECT_EQ(b.OnReleased(), 0);
      EXPECT_FALSE(b.held);
      EXPECT_EQ(tape.GetTransportMode(), m);
    }
  }
  // Those three cases have one release each, so a total of 3 also proves that the releases of
  // rewind, fast forward and play stopped no sound.
  EXPECT_EQ(device.stops, 3) << "to beginning, stop and to end stop every sound";

  // Bookmarks: dropped at the tape's time, stepped between, removed; saving changes nothing.
  tape.Seek(20.0f);
  ReplayControlButton drop(TYPE_REPLAY_DROP_BOOKMARK), next(TYPE_REPLAY_NEXT_BOOKMARK),
      save(TYPE_REPLAY_SAVE_BOOKMARKS), clear(TYPE_REPLAY_REMOVE_ALL_BOOKMARKS);
  drop.OnReleased();
  EXPECT_EQ(tape.GetBookmarkCount(), 3);
  // The tape stands at 20 s on the bookmark just dropped, and the step must go on to the one at 30
  // s instead of staying there.
  next.OnReleased();
  EXPECT_FLOAT_EQ(tape.GetTime(), 30.0f);
  save.OnReleased();
  EXPECT_EQ(tape.GetBookmarkCount(), 3);
  clear.OnReleased();
  EXPECT_EQ(tape.GetBookmarkCount(), 0);

  ReplayControlButton minimise(TYPE_REPLAY_MINIMIZE);
  // The flag is global; the second release returns it to its old value, so nothing has to be
  // restored.
  const bool before = replayControlsMinimised;
  minimise.OnReleased();
  EXPECT_NE(replayControlsMinimised, before);
  minimise.OnReleased();
  EXPECT_EQ(replayControlsMinimised, before);
}

TEST_F(ReplayControlsTest, TheSliderFollowsAndSeeksTheTape) {
  using namespace filepages;
  ReadApp(MenuText(PageText("CONTROLS", GizmoLine("APP_Slider_Replay_Position", "position"))));
  auto *slider = Find<ReplayPositionSlider>("position");
  ASSERT_NE(slider, nullptr);
  // The track runs along the whole rectangle.
  slider->left = 100;
  slider->right = 500;
  slider->top = 200;
  slider->bottom = 220;
  // The anchors are relative to the rectangle, so 0 to 400 gives a track of 400 units, and one
  // unit is 0.1 s of tape. That is the tolerance used below.
  slider->AddAnchor(0, 0);
  slider->AddAnchor(400, 20);
  ASSERT_EQ(slider->TrackLength(), 400);
  // Position 100 of 400 is a quarter, and a quarter of 40 s is 10 s. The press, the hold and the
  // drag start each seek the tape this way.
  slider->position = slider->TrackLength() / 4;
  EXPECT_EQ(slider->OnPressed(), 0);
  EXPECT_NEAR(tape.GetTime(), 10.0f, 40.0f / (float)slider->TrackLength());
  slider->position = slider->TrackLength() * 3 / 4;
  slider->OnHold();
  EXPECT_NEAR(tape.GetTime(), 30.0f, 40.0f / (float)slider->TrackLength());
  // 450 / 400 would be 1.125, or 45 s, past the end of the tape.
  slider->position = slider->TrackLength() + 50;
  slider->OnDragStart();
  EXPECT_FLOAT_EQ(tape.GetTime(), 40.0f) << "the fraction is held to 1";

  // Now the other way round: the tape moves and Tick carries the slider along, 20 of 40 s giving
  // the fraction 0.5 and position 200.
  tape.Seek(20.0f);
  slider->Tick();
  EXPECT_FLOAT_EQ(slider->shown, 0.5f);
  EXPECT_NEAR(slider->position, slider->TrackLength() / 2, 1);
  // A tape with nothing on it has length 0, so the fraction has to be settled without dividing by
  // it.
  EXPECT_FLOAT_EQ(ReplayPositionSlider::TapeFraction(ReplayTape(TAPE_REPLAY)), 0.0f) << "no length";
}

TEST_F(ReplayControlsTest, BookmarkMarksAtTheirTimes) {
  using namespace filepages;
  ReadApp(MenuText(PageText("CONTROLS", GizmoLine("APP_Slider_Replay_Position", "position"))));
  auto *slider = Find<ReplayPositionSlider>("position");
  ASSERT_NE(slider, nullptr);
  slider->left = 100;
  slider->right = 500;
  slider->top = 200;
  slider->bottom = 220;
  log.Clear();
  // With a width of 400, 10 s of 40 lies at 100 + 100 = 200 and 30 s at 100 + 300 = 400. Of the
  // height of 20, 10 % is 2, so marks start at 202 and are 16 high.
  slider->OnDrawBetween();
  // At a quarter and three quarters of the width: x - 1, x, x + 1 in their colours, from 10 %
  // to 90 % of the height.
  EXPECT_EQ(Lines("fill"), (std::vector<std::string>{
                               "fill 199 202 1 16 FFFF3366", "fill 200 202 1 16 FFAA2255", "fill 201 202 1 16 FF442222",
                               "fill 399 202 1 16 FFFF3366", "fill 400 202 1 16 FFAA2255", "fill 401 202 1 16 FF442222"}));
  tape.Command(11);
  log.Clear();
  slider->OnDrawBetween();
  EXPECT_TRUE(Lines("fill").empty()) << "no bookmarks, no marks";
}

TEST_F(ReplayControlsTest, StatusTextsAndReplayOptions) {
  using namespace filepages;
  ReadApp(MenuText(PageText("CONTROLS", GizmoLine("APP_TextValue_ReplayMode", "mode") +
                                            GizmoLine("APP_TextValue_ReplayCurrentPosition", "time") +
                                            GizmoLine("APP_TextValue_ReplayLength", "length") +
                                            GizmoLine("APP_TextValue_ReplayCurrentDriver", "driver") +
                                            GizmoLine("APP_SpinBox_Replay_InstantReplay_Length", "instant") +
                                            GizmoLine("App_Replay_HighFidelity", "fidelity check") +
                                            GizmoLine("APP_SpinBox_Replay_ReplayFidelity", "fidelity"))));
  auto *mode = Find<ReplayStatusText>("mode");
  auto *time = Find<ReplayStatusText>("time");
  auto *length = Find<ReplayStatusText>("length");
  auto *driver = Find<ReplayStatusText>("driver");
  ASSERT_TRUE(mode && time && length && driver);
  tape.Seek(12.5f);
  const struct {
    int command;
    const char *text;
  } modes[] = {{TRANSPORT_FAST_REVERSE, "Reverse scan fast"}, {TRANSPORT_PAUSED, "Stop"}, {TRANSPORT_PLAY, "Play"},
               {TRANSPORT_FASTEST_FORWARD, "Forward scan fast"}};
  for (const auto &m : modes) {
    tape.Command(m.command);
    // The caption is rebuilt in Tick, so each command needs a Tick before the text is compared.
    mode->Tick();
    EXPECT_STREQ(mode->GetCaption(), m.text);
  }
  time->Tick();
  length->Tick();
  driver->Tick();
  // The tape itself is not advanced in this test, so the time is still the 12.5 s it was set to,
  // even after the play command.
  EXPECT_STREQ(time->GetCaption(), "12.500");
  EXPECT_STREQ(length->GetCaption(), "40.000");
  EXPECT_STREQ(driver->GetCaption(), "---") << "no car in view";

  // The instant replay's length in whole seconds from 10 to 180.
  auto *instant = Find<ReplayInstantReplayLengthSpinBox>("instant");
  ASSERT_NE(instant, nullptr);
  const int keptLength = playerFile.instantReplayLength.value;
  playerFile.instantReplayLength.value = 400;
  // The stored 400 is brought into range when the pointer is asked for, so the box never shows a
  // value above 180.
  EXPECT_EQ(*static_cast<int32_t *>(instant->GetValuePointer()), 180);
  playerFile.instantReplayLength.value = 25;
  instant->UpdateValueText();
  EXPECT_EQ(instant->captions[1], "25 s");
  playerFile.instantReplayLength.value = keptLength;

  // The high-fidelity box shows 0 while on; a press flips the setting.
  auto *check = Find<ReplayHighFidelityGizmo>("fidelity check");
  ASSERT_NE(check, nullptr);
  const uint8_t keptSuper = playerFile.superPlayerReplay.value;
  playerFile.superPlayerReplay.Set(1);
  // The box reads the setting when its page shows, and its state is the reverse of the setting: 1
  // gives state 0, and after the press 0 gives state 1.
  check->OnPageShow();
  EXPECT_EQ(check->GetState(), 0);
  check->OnPressed();
  EXPECT_EQ(playerFile.superPlayerReplay.value, 0);
  EXPECT_EQ(check->GetState(), 1);
  playerFile.superPlayerReplay.Set(keptSuper);

  // The fidelity levels, held to 0..4.
  auto *fidelity = Find<ReplayReplayFidelitySpinBox>("fidelity");
  ASSERT_NE(fidelity, nullptr);
  const int keptFidelity = playerFile.replayFidelity.value;
  playerFile.replayFidelity.value = 4;
  fidelity->Step(true);
  EXPECT_EQ(playerFile.replayFidelity.value, 4);
  EXPECT_STREQ(fidelity->GetText(), "Full");
  playerFile.replayFidelity.value = 1;
  // From level 1 the first step reaches 0 and the second must stay there, not wrap round to the
  // top.
  fidelity->Step(false);
  fidelity->Step(false);
  EXPECT_EQ(playerFile.replayFidelity.value, 0);
  EXPECT_STREQ(fidelity->GetText(), "Minimum");
  playerFile.replayFidelity.value = keptFidelity;
}

TEST(ReplayControlFade, AlphasRiseOverTheFirstSeconds) {
  // The values fit a square law that ends at 0.88 s: 68 and 170 times (t / 0.88) squared, rounded
  // down. At 0.44 s that is a quarter, 17 and 42.5, so 42; from 0.88 s on they stay at 68 and 170.
  struct Case {
    float t;
    int a, b;
  } cases[] = {{0.0f, 0, 0}, {0.44f, 17, 42}, {0.87f, 66, 166}, {0.88f, 68, 170}, {5.0f, 68, 170}};
  for (const Case &c : cases) {
    // Started at -1, which is no valid alpha, so a value left unwritten fails the check.
    int a = -1, b = -1;
    ReplayControlButton::FadeAlphas(c.t, &a, &b);
    EXPECT_EQ(a, c.a) << c.t;
    EXPECT_EQ(b, c.b) << c.t;
  }
  ReplayControlButton button(TYPE_REPLAY_PLAY);
  button.fadeClock = 0.44f;
  uint32_t c1, c2, c3, c4;
  button.GetColors(c1, c2, c3, c4);
  // The top byte is the alpha: 0x2A is 42, the second value, used for the first and fourth
  // colours; 0x11 is 17, the first value, used for the other two.
  EXPECT_EQ(c1, 0x2AFFFFFFu);
  EXPECT_EQ(c2, 0x11FFFFFFu);
  EXPECT_EQ(c3, c2);
  EXPECT_EQ(c4, c1);
}

// The monitor's split line of the second car against the leader (lap 83 s, splits 30 and 60 s)
// for the sector it is in, its last line's time and the session time.
TEST(ReplaySplitLine, LastSectorAgainstTheLeaderThenTheRunningTime) {
  Slot &leader = slots[0], &car = slots[1];
  // There is no fixture here, so the shared car list is saved by hand and put back at the end.
  const int keptUsed = dynMan.usedCount;
  Slot *keptOrder[2] = {dynMan.order[0], dynMan.order[1]};
  dynMan.usedCount = 2;
  dynMan.order[0] = &car;  // the leader is found by its position, not its place in the list
  dynMan.order[1] = &leader;
  leader.scoring.position = 1;
  leader.scoring.lastLapTime = 83.0f, leader.scoring.split1 = 30.0f, leader.scoring.split2 = 60.0f;
  SafeCopy(car.drivers[0].name, "Bob");
  car.currentDriver = 0;
  struct Case {
    const char *what;
    int position, sector, lapState;
    float lapStart, last, now;  // last: the car's time at its last line
    const char *line;
  } cases[] = {
      {"no position yet", 0, 1, 2, 100.0f, 31.5f, 132.5f, "Bob"},
      {"slower at sector 1", 2, 1, 2, 100.0f, 31.5f, 132.5f, "SECTOR1   Leader 0:30.000   +1.500"},
      {"faster at sector 1", 2, 1, 2, 100.0f, 29.0f, 131.0f, "SECTOR1   Leader 0:30.000   -1.000"},
      {"the leader's lap time", 2, 0, 2, 200.0f, 83.0f, 201.0f, "NEW FASTEST LAP  1:23.000"},
      {"slower lap", 2, 0, 2, 200.0f, 84.25f, 202.0f, "FINISH     Leader 1:23.000   +1.250"},
      {"running in sector 2", 2, 1, 2, 100.0f, 31.5f, 141.5f, "SECTOR2   Leader 1:00.000   Running 0:10.000"},
      {"not timing", 2, 1, 1, 100.0f, 31.5f, 141.5f, ""},
      // On the grid: no time for the sector yet, nothing to compare ("-00:01.000" before).
      {"before the start", 2, 1, 0, 0.0f, -1.0f, 0.5f, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VehicleScoring &s = car.scoring;
    s.position = c.position;
    s.nextLine = c.sector;
    s.lapState = c.lapState;
    s.lapStart = c.lapStart;
    // The time at the last line goes into the field that the sector number selects: the lap time
    // for 0, the first split for 1. A split of -1 means no time yet.
    s.lastLapTime = c.sector == 0 ? c.last : 80.0f;
    s.split1 = c.sector == 1 ? c.last : -1.0f;
    s.split2 = -1.0f;
    char out[128];
    // The clock decides between the two kinds of line. With a lap begun at 100 and a split of
    // 31.5, the line was crossed at 131.5: at 132.5 the gap 31.5 - 30 = +1.500 shows, at 141.5 the
    // 10 s run since then. A lap equal to the leader's 83 s counts as the fastest.
    ReplayStatusText::SplitLine(&car, c.now, out, sizeof out);
    EXPECT_STREQ(out, c.line);
  }
  // Filled beforehand, so the empty result proves that the function wrote the buffer even without
  // a car.
  char out[16] = "x";
  ReplayStatusText::SplitLine(nullptr, 0.0f, out, sizeof out);
  EXPECT_STREQ(out, "") << "no car";
  dynMan.usedCount = keptUsed;
  dynMan.order[0] = keptOrder[0], dynMan.order[1] = keptOrder[1];
  // Position 0 stands for no position, so later tests do not find a leader here.
  leader.scoring.position = car.scoring.position = 0;
}

class MonitorSplitPage : public filepages::FilePagesTest {};

// The monitor page's split text, made by the factory from the menu, follows the car the cameras
// view on the session clock: empty with no car, then its sector against the leader's.
TEST_F(MonitorSplitPage, TheViewedCarsSplitShowsOnTheMonitorPage) {
  using namespace filepages;
  ReadApp(MenuText(PageText("MONITOR_SINGLE", GizmoLine("App_TextValue_MonitorSplit", "split"))));
  Go("MONITOR_SINGLE");
  auto *split = Find<ReplayStatusText>("split");
  ASSERT_NE(split, nullptr);
  Slot &leader = slots[0], &car = slots[1];
  const int keptUsed = dynMan.usedCount;
  Slot *keptOrder[2] = {dynMan.order[0], dynMan.order[1]};
  Slot *keptView = dynMan.viewSlot;
  const double keptClock = frameClocks.gameClock;
  // The viewed car is left as it was; with no cars in use the text must be empty all the same.
  dynMan.usedCount = 0;
  split->Tick();
  EXPECT_STREQ(split->GetCaption(), "") << "no car in the session";

  dynMan.usedCount = 2;
  dynMan.order[0] = &leader;
  dynMan.order[1] = &car;
  dynMan.viewSlot = &car;
  leader.scoring.position = 1;
  leader.scoring.lastLapTime = 83.0f, leader.scoring.split1 = 30.0f, leader.scoring.split2 = 60.0f;
  car.scoring.position = 2;
  car.scoring.nextLine = 1;
  car.scoring.lapState = 2;
  car.scoring.lapStart = 100.0f;
  car.scoring.split1 = 31.5f;
  car.scoring.split2 = -1.0f;
  // The car has the figures of the slower case above, and the clock stands 1 s after its split at
  // 131.5.
  frameClocks.gameClock = 132.5;
  split->Tick();
  EXPECT_STREQ(split->GetCaption(), "SECTOR1   Leader 0:30.000   +1.500");
  // Only the clock moves, to 10 s after the split, which is enough to change the line to the
  // running time.
  frameClocks.gameClock = 141.5;
  split->Tick();
  EXPECT_STREQ(split->GetCaption(), "SECTOR2   Leader 1:00.000   Running 0:10.000") << "then the running time";
  dynMan.viewSlot = &leader;
  leader.scoring.nextLine = 0;
  leader.scoring.lapState = 2;
  leader.scoring.lapStart = 140.0f;
  split->Tick();
  EXPECT_STREQ(split->GetCaption(), "NEW FASTEST LAP  1:23.000") << "the leader, viewed, against itself";

  dynMan.usedCount = keptUsed;
  dynMan.order[0] = keptOrder[0], dynMan.order[1] = keptOrder[1];
  dynMan.viewSlot = keptView;
  frameClocks.gameClock = keptClock;
  leader.scoring.position = car.scoring.position = 0;
}

}  // namespace
