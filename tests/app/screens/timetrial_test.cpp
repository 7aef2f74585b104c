// The time-trial pages on a small menu read by the real reader, on hot-lap files written by the
// recorder's tape and saved by the hot-lap recorder: the proposed name, the list of the current
// track's files, saving with its one question, renaming, deleting and the statistics rows.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "gui/textinputgizmo.h"
#include "screens/apptextinput.h"
#include "screens/timetrial.h"
#include "tests/app/screens/filepages_fixture.h"

using namespace ktrn;

namespace {

// The current track in the fixture: DriveLap puts it back after writing a tape, so a lap driven
// elsewhere is foreign to the list.
const char kTrack[] = "GameData\\Locations\\X\\GPTest.TRK";

// The lap time is split into minutes, seconds and rounded milliseconds: 83.4567 s is 1 min, 23 s
// and 456.7 ms, giving 1:23.457. Minutes are not padded, seconds take two digits and milliseconds
// three. The name carries the same digits joined by underscores.
TEST(TimeTrialNames, ProposalAndLapTimeTexts) {
  struct Case {
    const char *driver;
    float lapTime;
    const char *name, *time;
  } cases[] = {
      {"Ann", 83.4567f, "Ann - 1_23_457", "1:23.457"},
      {"Bo", 1.0625f, "Bo - 0_01_062", "0:01.062"},  // an exact half goes down
      {"Cy", 59.9994f, "Cy - 0_59_999", "0:59.999"},
      {"Di", 600.0f, "Di - 10_00_000", "10:00.000"},
      {"", 0.0f, " - 0_00_000", "0:00.000"},
  };
  // 59.9994 s is the edge next to a full minute: 999.4 ms rounds down to 999, so nothing carries
  // and the minute stays 0.
  for (const Case &c : cases) {
    char name[TIMETRIAL_NAME_CHARS], time[32];
    FormatTimeTrialName(c.driver, c.lapTime, name, sizeof name);
    FormatTimeTrialLapTime(c.lapTime, time, sizeof time);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(time, c.time);
  }
  char name[TIMETRIAL_NAME_CHARS];
  // Forty letters plus the eleven characters of the lap time part make 51, more than fit. The end
  // is cut, so the lap time is lost before the driver's name is.
  FormatTimeTrialName(std::string(40, 'D').c_str(), 83.4567f, name, sizeof name);
  EXPECT_EQ(strlen(name), 31u) << "held to its buffer";
}

// Sets up the ghost folder, the current track and a small menu. Laps go through the tape in
// kStoredLapFile: DriveLap leaves one waiting there, Lap saves it as a file and removes the tape.
// Files a test wants in the first listing must be written before Show.
class TimeTrialPagesTest : public filepages::FilePagesTest {
protected:
  TimeTrialFileList *list = nullptr;

  void SetUp() override {
    FilePagesTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    mkdir("ghosts", 0755);
    hotLap.ghostFolder.Assign("ghosts\\");
    // These flags are globals and outlive a page. Left set by an earlier test, they could let a
    // replacement through here without its question.
    timeTrialOverwriteAsked = timeTrialRenameOverwriteAsked = false;
  }
  // A hot-lap file of that track through the recorder's own save.
  void Lap(const char *file, const char *driver, float lapTime, const char *track = kTrack) {
    // DriveLap has already put kTrack back when SaveLap runs, so the track in the saved file comes
    // from the tape and not from the player file at that moment.
    DriveLap(driver, lapTime, track);
    ASSERT_TRUE(hotLap.SaveLap(file));
    // Without this the lap would still count as waiting, and the save button would be enabled in
    // tests that drove none.
    DeleteMemFile(kStoredLapFile);
  }
  // The driven lap waiting to be saved.
  void DriveLap(const char *driver, float lapTime, const char *track = kTrack) {
    // The track is switched just while the tape is written, since the tape records the track set
    // in the player file.
    playerFile.trackFile.value.Assign(track);
    ASSERT_TRUE(filepages::WriteTape(kStoredLapFile, TAPE_GHOST, 80.0f, {}, driver, lapTime));
    playerFile.trackFile.value.Assign(kTrack);
  }
  void Show() {
    using namespace filepages;
    ReadApp(MenuText(PageText("TIMETRIAL", GizmoLine("APP_Unique_Selbox_TimeTrialFileList", "list") +
                                               GizmoLine("APP_TextValue_TimeTrialStats", "stats") +
                                               GizmoLine("APP_Button_TimeTrialSave", "save") +
                                               GizmoLine("APP_Button_TimeTrialSaveConfirm", "save confirm") +
                                               GizmoLine("APP_Button_TimeTrialRename", "rename") +
                                               GizmoLine("APP_Button_TimeTrialRenameConfirm", "rename confirm") +
                                               GizmoLine("APP_Button_TimeTrialDeleteConfirm", "delete confirm") +
                                               GizmoLine("APP_Button_TimeTrialLoad", "load")) +
                     PageText("TIMETRIAL SAVE", GizmoLine("TextInput_TimeTrial_File", "file name")) +
                     PageText("TIMETRIAL RENAME", GizmoLine("TextInput_TimeTrial_File_Rename", "new name")) +
                     PageText("TIMETRIAL OVERWRITE CONFIRM") + PageText("TIMETRIAL RENAME CONFIRM")));
    Go("TIMETRIAL");
    list = Find<TimeTrialFileList>("list");
    ASSERT_NE(list, nullptr);
    // Gives the list a frame on the shown page, so the tests start from a filled list.
    Frames(list, 0.05f);
  }
  // Reads the rows in display order; the file list and the statistics box are both select boxes,
  // so it serves either.
  std::vector<std::string> Rows(SelectBoxGizmo *box) const {
    std::vector<std::string> rows;
    for (int i = 0; i < box->RowCount(); i++) rows.push_back(box->GetRowText(i));
    return rows;
  }
};

TEST_F(TimeTrialPagesTest, TheDrivenLapIsProposedAndSavedAskingOnceBeforeReplacing) {
  Lap("ghosts/Old.HQL", "Old", 90.0f);
  DriveLap("Ann", 83.4567f);
  Show();
  auto *confirm = Find<TimeTrialSaveButton>("save confirm");
  auto *save = Find<TimeTrialSaveButton>("save");
  // The disabled state is worked out in OnFrame, so a test has to call it by hand after the
  // waiting lap comes or goes.
  confirm->OnFrame();
  EXPECT_FALSE(confirm->disabled) << "a lap was driven";

  Go("TIMETRIAL SAVE");
  auto *box = Find<TextInputGizmo>("file name");
  // The proposal reaches both the text box and TEXT_TIMETRIAL_FILE. Saving takes its name from the
  // latter, which is why the steps below set that text instead of typing.
  EXPECT_STREQ(box->GetText(), "Ann - 1_23_457");
  EXPECT_STREQ(GetFrontEndText(TEXT_TIMETRIAL_FILE), "Ann - 1_23_457");
  // OnReleased gives 0 when the save went through and -1 when it stopped, be it for the question
  // or for a refused name.
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_TRUE(FileExists("ghosts/Ann - 1_23_457.HQL"));
  // No frame runs between the save and this check, so saving itself has to refresh the list.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Ann - 1_23_457", "Old"}));

  // Over an existing file: asked once, saved at the confirmation, asked again next time.
  SetFrontEndText(TEXT_TIMETRIAL_FILE, "Old");
  // The second round replaces Ann's lap with the same lap, so the file cannot tell whether it was
  // asked again; the -1 and the confirm page do.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Go("TIMETRIAL SAVE");
    // Set after the page opens, because opening it can put the proposed name back in this text.
    SetFrontEndText(TEXT_TIMETRIAL_FILE, "Old");
    EXPECT_EQ(save->OnReleased(), 0);
    EXPECT_EQ(confirm->OnReleased(), -1);
    EXPECT_STREQ(app->GetCurrentPageName(), "TIMETRIAL OVERWRITE CONFIRM");
    HotLapInfo info;
    // Read between the two releases: in round 0 the file must still hold Old's lap, so the first
    // release has written nothing.
    ASSERT_TRUE(HotLap::ReadGhostInfo("ghosts/Old.HQL", info));
    EXPECT_STREQ(info.driver, round == 0 ? "Old" : "Ann");
    EXPECT_EQ(confirm->OnReleased(), 0);
    ASSERT_TRUE(HotLap::ReadGhostInfo("ghosts/Old.HQL", info));
    EXPECT_STREQ(info.driver, "Ann");
  }

  // A name holding a path never reaches the disk; dots become underscores.
  for (const char *bad : {"../Up", "sub/x", "a\\b", "..", "x\x02y"}) {
    SetFrontEndText(TEXT_TIMETRIAL_FILE, bad);
    EXPECT_EQ(confirm->OnReleased(), -1) << bad;
  }
  // From inside ghosts, ../Up would have landed here in the working folder.
  EXPECT_FALSE(FileExists("Up.HQL"));
  SetFrontEndText(TEXT_TIMETRIAL_FILE, "v1.2");
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_TRUE(FileExists("ghosts/v1_2.HQL"));

  DeleteMemFile(kStoredLapFile);
  confirm->OnFrame();
  EXPECT_TRUE(confirm->disabled) << "no lap to save";
}

TEST_F(TimeTrialPagesTest, AFortyCharacterDriverGivesAThirtyOneCharacterName) {
  // The cut falls inside the driver's name, so the proposal is 31 letters W with neither separator
  // nor lap time.
  DriveLap(std::string(40, 'W').c_str(), 83.4567f);
  Show();
  Go("TIMETRIAL SAVE");
  EXPECT_EQ(strlen(GetFrontEndText(TEXT_TIMETRIAL_FILE)), 31u);
  EXPECT_EQ(std::string(GetFrontEndText(TEXT_TIMETRIAL_FILE)), std::string(31, 'W'));
}

TEST_F(TimeTrialPagesTest, OnlyTheTracksFilesAreListedWithTheirStatistics) {
  Lap("ghosts/Mine.HQL", "Ann", 83.4567f);
  Lap("ghosts/Other.HQL", "Bob", 70.0f, "GameData\\Locations\\Y\\Other.TRK");
  // Eight characters of text instead of a tape, so no track can be read from it.
  ASSERT_TRUE(WriteFileText("ghosts/Broken.HQL", "HQLF...."));
  Show();
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Mine"})) << "other tracks and broken files are left out";
  auto *load = Find<TimeTrialLoadButton>("load");
  load->OnFrame();
  EXPECT_TRUE(load->disabled);
  ASSERT_EQ(list->SelectRowByText("Mine", false), 0);
  load->OnFrame();
  EXPECT_FALSE(load->disabled);

  auto *stats = Find<TimeTrialStatsText>("stats");
  // The rows are built from the file selected above, so the selection has to come first.
  stats->Refresh();
  stats->Tick();
  const std::vector<std::string> rows = Rows(stats);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "Player:\tAnn");
  EXPECT_EQ(rows[1], "Car:\tTest Car");
  EXPECT_EQ(rows[2], "Lap Time:\t1:23.457");
  EXPECT_EQ(rows[3], "Weather:\tRaining");
  EXPECT_EQ(rows[4], "Mode:\tSEMI-PRO");
  EXPECT_EQ(rows[7], "TCS: High\t ABS: Off");
  // Automatic gears on, the first flag off; traction control on, ABS off.
  EXPECT_EQ(stats->GetRow(5)->columnFonts[0], 2);
  EXPECT_EQ(stats->GetRow(5)->columnFonts[1], 1);
  // Font 1 marks an aid that is on and font 2 one that is off: in row 7 TCS: High gets 1 and ABS:
  // Off gets 2.
  EXPECT_EQ(stats->GetRow(7)->columnFonts[0], 1);
  EXPECT_EQ(stats->GetRow(7)->columnFonts[1], 2);

  // A file added while shown appears at the next rescan.
  Lap("ghosts/Later.HQL", "Ann", 88.0f);
  // Three frames of a second are not enough for a rescan; the half second after them is.
  Frames(list, 1.0f, 3);
  EXPECT_EQ(list->RowCount(), 1);
  Frames(list, 0.5f, 1);
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Later", "Mine"}));
  // Later sorts ahead of Mine and moves it from row 0 to row 1, so the selection has to follow the
  // text and not the row number.
  EXPECT_STREQ(list->GetSelectedText(), "Mine") << "the selection is kept";
}

TEST_F(TimeTrialPagesTest, RenameAndDeleteTheSelectedFile) {
  Lap("ghosts/Fast.HQL", "Ann", 80.0f);
  Lap("ghosts/Slow.HQL", "Bob", 95.0f);
  Show();
  auto *rename = Find<TimeTrialRenameButton>("rename");
  auto *confirm = Find<TimeTrialRenameButton>("rename confirm");
  ASSERT_EQ(list->SelectRowByText("Fast", false), 0);
  Go("TIMETRIAL RENAME");
  EXPECT_STREQ(Find<TextInputGizmo>("new name")->GetText(), "Fast") << "the selection to amend";

  // Only the case differs: nothing happens.
  SetFrontEndText(TEXT_TIMETRIAL_RENAME, "FAST");
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_TRUE(FileExists("ghosts/Fast.HQL"));
  EXPECT_FALSE(FileExists("ghosts/FAST.HQL"));

  // Onto an existing file: the question once, then the replacement.
  SetFrontEndText(TEXT_TIMETRIAL_RENAME, "Slow");
  EXPECT_EQ(rename->OnReleased(), 0);
  EXPECT_EQ(confirm->OnReleased(), -1);
  EXPECT_STREQ(app->GetCurrentPageName(), "TIMETRIAL RENAME CONFIRM");
  // While the question is open both files must still be there.
  EXPECT_TRUE(FileExists("ghosts/Fast.HQL"));
  EXPECT_EQ(confirm->OnReleased(), 0);
  EXPECT_FALSE(FileExists("ghosts/Fast.HQL"));
  HotLapInfo info;
  // Slow.HQL now holds Ann's lap: the renamed file took the place of Bob's, which is gone.
  ASSERT_TRUE(HotLap::ReadGhostInfo("ghosts/Slow.HQL", info));
  EXPECT_STREQ(info.driver, "Ann");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"Slow"}));

  // Deleting the shown file, read-only as it is, empties the statistics.
  ASSERT_EQ(list->SelectRowByText("Slow", false), 0);
  auto *stats = Find<TimeTrialStatsText>("stats");
  stats->Tick();
  // Without rows beforehand, the empty statistics checked below would prove nothing.
  ASSERT_GT(stats->RowCount(), 0);
  ASSERT_EQ(chmod("ghosts/Slow.HQL", 0444), 0);
  auto *del = Find<TimeTrialDeleteButton>("delete confirm");
  EXPECT_EQ(del->OnReleased(), 0);
  EXPECT_FALSE(FileExists("ghosts/Slow.HQL"));
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_EQ(stats->RowCount(), 0);
  del->OnFrame();
  EXPECT_TRUE(del->disabled);
}

}  // namespace

namespace {

// The buttons that show themselves in one game mode, and the driving school's grid button.
TEST_F(TimeTrialPagesTest, ModeButtonsFollowTheGameType) {
  using namespace filepages;
  ReadApp(MenuText(PageText("SETUP", GizmoLine("APP_Button_TimeTrialActive", "active") +
                                         GizmoLine("App_SchoolVisible", "school") +
                                         GizmoLine("App_Button_DrivingSchool_Grid", "grid") +
                                         GizmoLine("App_Button_DrivingSchool_Invisible", "hidden")) +
                   PageText("GRID_SCHOOL") + PageText("GRID_TIMETRIAL")));
  auto *active = Find<TimeTrialActiveButton>("active");
  auto *school = Find<SchoolVisibleButton>("school");
  auto *grid = Find<DrivingSchoolGridButton>("grid");
  auto *hidden = Find<DrivingSchoolGridButton>("hidden");
  ASSERT_TRUE(active && school && grid && hidden);
  // The menu has no page called GRID. A release leads to GRID_TIMETRIAL or GRID_SCHOOL by the game
  // type instead of running this action.
  grid->AddReleaseAction(1, "GRID");
  const struct {
    int type;
    bool active, school;
    const char *caption, *page;
  } cases[] = {
      {GAMETYPE_TIMETRIAL, true, false, "GRID", "GRID_TIMETRIAL"},
      {GAMETYPE_DRIVINGSCHOOL, false, true, "TECHNIQUE", "GRID_SCHOOL"},
      {GAMETYPE_REPLAY, false, false, "GRID", "GRID_SCHOOL"},  // no page for the mode: none shown
  };
  // The order of the cases matters: the replay case opens no page, so the GRID_SCHOOL it expects
  // is the one left open by the driving school case before it.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    playerFile.settingsType.Set(c.type);
    // The two mode buttons update their visibility in OnFrame, the two grid buttons in OnPageShow,
    // so both calls are needed after the type changes.
    active->OnFrame();
    school->OnFrame();
    grid->OnPageShow();
    hidden->OnPageShow();
    EXPECT_EQ(active->visible, c.active);
    EXPECT_EQ(school->visible, c.school);
    EXPECT_STREQ(grid->GetCaption(), c.caption);
    EXPECT_TRUE(grid->visible);
    // The reverse of the school button: gone in the driving school, shown in the other modes.
    EXPECT_EQ(hidden->visible, !c.school);
    // Here -1 comes back even when a page was opened, so it is no sign of failure as it is for the
    // save button.
    EXPECT_EQ(grid->OnReleased(), -1) << "the release actions never run themselves";
    EXPECT_STREQ(app->GetCurrentPageName(), c.page);
  }
}

}  // namespace
