// The vehicle table: reading ".car" files, loading the fixed list in car-number order, the
// look-ups, the category of a car and the data-file check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/filehelp.h"
#include "platform/sys_files.h"
#include "shell/entry.h"
#include "tests/app/gamesetup/catalogue_fixture.h"

using namespace ktrn;

namespace {

// The car folder as the tests write it. The database's own paths spell it
// "GAMEDATA\\TEAMS\\ZEK\\..." with backslashes, and the car files have to be found through either
// form.
const char kCarFolder[] = "GameData/Teams/ZEK/ZEK Q9/ZEK Cars/";

class VehicleFiles : public CatalogueTest {
protected:
  // Reads the text as the ".car" file "Cars/Test.car" into a fresh entry.
  VehicleEntry Read(const std::string &text) {
    Put("Cars/Test.car", text);
    VehicleEntry e;
    e.path.Assign("Cars\\Test.car");
    // EXPECT is needed here: the ASSERT macros return without a value, which does not compile in a
    // function that returns an entry. The path must be assigned before the call, since
    // ReadVehicleFile takes the file to open from the entry itself.
    EXPECT_EQ(vehicleDatabase.ReadVehicleFile(e), 0);
    return e;
  }
};

// Takes a pointer to at least three floats. The label is printed on failure, so a table-driven
// test can tell which of its cases went wrong.
void ExpectVector(const float *v, float x, float y, float z, const char *what) {
  EXPECT_FLOAT_EQ(v[0], x) << what;
  EXPECT_FLOAT_EQ(v[1], y) << what;
  EXPECT_FLOAT_EQ(v[2], z) << what;
}

TEST_F(VehicleFiles, TheEyePointStandsInForTheCameraTargetAndTheMirrorUntilTheyAreGiven) {
  struct Case {
    const char *text;
    float target[3], mirror[3];
  };
  // A missing camera target becomes the eye point itself, and a missing mirror is placed relative
  // to it: (4, 5, 6) gives (4, 5 - 0.09, 6 - 0.95) = (4, 4.91, 5.05). A value the file does give
  // must win whether it stands before or after the Eyepoint line, so both orders are tried.
  const Case cases[] = {
      {"Eyepoint=(4,5,6)\n", {4, 5, 6}, {4, 4.91f, 5.05f}},
      {"CameraTarget=(1,2,3)\nEyepoint=(4,5,6)\n", {1, 2, 3}, {4, 4.91f, 5.05f}},
      {"MirrorPos=(7,8,9)\nEyepoint=(4,5,6)\n", {4, 5, 6}, {7, 8, 9}},
      {"Eyepoint=(4,5,6)\nCameraTarget=(1,2,3)\nMirrorPos=(7,8,9)\n", {1, 2, 3}, {7, 8, 9}},
      {"Eyepoint=(4,5)\n", {0, 0, 0}, {0, 0, 0}},  // a short tuple stores nothing
  };
  for (const Case &c : cases) {
    const VehicleEntry e = Read(c.text);
    ExpectVector(e.cameraTarget, c.target[0], c.target[1], c.target[2], c.text);
    ExpectVector(e.mirrorPos, c.mirror[0], c.mirror[1], c.mirror[2], c.text);
  }
}

TEST_F(VehicleFiles, TextFieldsTakeWholeValuesOnly) {
  StartTrace(1);
  // One character more than the 63 a team name may have.
  const std::string team64(64, 't');
  struct Case {
    std::string text;
    std::string number, team, pitGroup, description;
  };
  // Two fields are derived from others: the pit group falls back to the team when the file names
  // none, whichever line comes first, and the description is "#", the number, a space and the
  // team. A value that is too long is dropped whole and never cut, so with "0123" and a refused
  // team the description ends in the space: "#0123 ". After an overlong line, reading goes on with
  // the next one.
  const std::vector<Case> cases = {
      {"Team=\"Alpha\"\n", "", "Alpha", "Alpha", "# Alpha"},
      {"Team=\"Alpha\"\nPitGroup=\"Pits\"\n", "", "Alpha", "Pits", "# Alpha"},
      {"PitGroup=\"Pits\"\nTeam=\"Alpha\"\n", "", "Alpha", "Pits", "# Alpha"},
      {"Number=\"7\"\nTeam=\"Alpha\"\n", "7", "Alpha", "Alpha", "#7 Alpha"},
      {"Number=\"0123\"\nTeam=\"" + team64 + "\"\n", "0123", "", "", "#0123 "},
      {"Team=\"Old\"\nTeam=\"" + team64 + "\"\n", "", "Old", "Old", "# Old"},  // the field keeps what it had
      {"Team=\"" + std::string(300, 'x') + "\"\nNumber=\"5\"\n", "5", "", "", "#5 "},  // a line too long
  };
  for (const Case &c : cases) {
    const VehicleEntry e = Read(c.text);
    EXPECT_STREQ(e.number, c.number.c_str()) << c.text;
    EXPECT_STREQ(e.team, c.team.c_str()) << c.text;
    EXPECT_STREQ(e.pitGroup, c.pitGroup.c_str()) << c.text;
    EXPECT_STREQ(e.description, c.description.c_str()) << c.text;
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(": Value of Team longer than 63 characters in Cars\\Test.car"), std::string::npos) << trace;
  EXPECT_NE(trace.find(": Line longer than 255 characters skipped in Cars\\Test.car"), std::string::npos) << trace;
}

// A car's number runs from 0 to 999: anything else (too long for the table, negative, not a
// number) would give the car another car's place, so the car is refused and the file named.
TEST_F(VehicleFiles, ACarWhoseNumberIsNoCarNumberIsRefused) {
  StartTrace(1);
  struct Case {
    const char *number;
    bool refused;
    const char *kept;
  };
  // The limits are tried from both sides: 999 passes and 1000 does not. Trailing letters spoil a
  // number, as "7a" shows, while "007" passes and stays text with its zeros. An empty number is
  // accepted and stays empty.
  const Case cases[] = {
      {"99999999999999999999999", true, ""}, {"1000", true, ""}, {"-1", true, ""}, {"7a", true, ""},
      {"12345678", true, ""},                {"999", false, "999"}, {"007", false, "007"}, {"0", false, "0"},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    Put("Cars/Test.car", std::string("Number=\"") + c.number + "\"\nDriver=\"Ann\"\n");
    // The entry is built by hand because the Read helper expects success, while most of these
    // files must be refused.
    VehicleEntry e;
    e.path.Assign("Cars\\Test.car");
    EXPECT_EQ(vehicleDatabase.ReadVehicleFile(e), c.refused ? -1 : 0) << c.number;
    // For a refused car the entry's contents are left unchecked; just the result and the trace
    // matter.
    if (!c.refused) {
      EXPECT_STREQ(e.number, c.kept);
    }
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(": Number=\"99999999999999999999999\" in Cars\\Test.car is not a car number from 0 to 999"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(": Number=\"1000\" in Cars\\Test.car is not a car number from 0 to 999"), std::string::npos);
}

TEST_F(VehicleFiles, NumbersColoursAndTheDefaultsOfACarThatSaysNothing) {
  // A file holding nothing but a comment still reads successfully, so what follows are the values
  // an entry has before any key changes it.
  const VehicleEntry plain = Read("// nothing but a comment\n");
  ExpectVector(plain.steeringWheelAxis, 0, 0, 1, "steering axis");
  EXPECT_FLOAT_EQ(plain.maxSeatFront, -0.1f);
  EXPECT_FLOAT_EQ(plain.maxSeatDown, -0.08f);
  EXPECT_EQ(plain.frontWheelsInCockpit, 1);
  EXPECT_EQ(plain.leftSideSteering, 1);
  EXPECT_EQ(plain.steeringWheelType, 1);
  EXPECT_FLOAT_EQ(plain.comparativeTime, 1.0f);
  EXPECT_EQ(plain.bodyTint, 0x393939u);
  EXPECT_EQ(plain.color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(plain.gauges[GAUGE_SPEEDOMETER].cockpit.range2, 400.0f);
  EXPECT_FLOAT_EQ(plain.gauges[GAUGE_TACHOMETER].hud.range4, 313.5f);
  EXPECT_FLOAT_EQ(plain.gauges[GAUGE_OILPRESSURE].hud.range2, 56.78f);
  EXPECT_FLOAT_EQ(plain.gauges[GAUGE_FUELVOLUME].hud.needle2, 0.45f);
  EXPECT_STREQ(plain.description, "# ");
  // This name comes from the car file's own title, "Test.car", with the extension exchanged, so it
  // is set even when the file has no keys.
  EXPECT_STREQ(plain.textureBaseName, "Test.tga");

  // Each key here departs from a default checked above or tries a conversion: percentages, colour
  // components, numbered keys, tuples and quoted against unquoted text.
  const VehicleEntry e = Read(
      "ComparativeTime=105\nColor=(1,2,300)\nBodyTintR=16\nBodyTintG=32\nBodyTintB=48\n"
      "LeftSideSteering=0\nFrontWheelsInCockpit=2\nExhausts=2\nExhaust2=(1,2,3)\nExhaustVel1=(0,0,-1)\n"
      "SpeedometerRange=(0,300,290,80)\nHUDTachometerNeedle=(0.5,0.6)\nMaxSeatUp=0.1\n"
      "2ndVEHFile=\"cars\\other.veh\"\nDriver=ann\nClasses=\"Mixed Case\"\n");
  // The file gives a percentage and the entry holds a factor: 105 becomes 1.05.
  EXPECT_FLOAT_EQ(e.comparativeTime, 1.05f);
  // 300 is 0x12C, of which the low byte 0x2C stays. Without that cut the surplus bit would spill
  // into the green component and turn 0x02 into 0x03.
  EXPECT_EQ(e.color, 0xFF01022Cu);  // each component keeps to its byte
  // The three separate keys are packed as red, green, blue: 16, 32 and 48 are 0x10, 0x20 and 0x30.
  EXPECT_EQ(e.bodyTint, 0x102030u);
  EXPECT_EQ(e.leftSideSteering, 0);
  EXPECT_EQ(e.frontWheelsInCockpit, 1);
  EXPECT_EQ(e.exhaustCount, 2);
  // Keys count from 1 and the arrays from 0, so Exhaust2 lands in element 1 and ExhaustVel1 in
  // element 0.
  ExpectVector(e.exhaustPos[1], 1, 2, 3, "exhaust 2");
  ExpectVector(e.exhaustVel[0], 0, 0, -1, "exhaust velocity 1");
  // The tuple fills range1 to range4 in order, so the second and the fourth number, 300 and 80,
  // are the ones to look for here.
  EXPECT_FLOAT_EQ(e.gauges[GAUGE_SPEEDOMETER].cockpit.range2, 300.0f);
  EXPECT_FLOAT_EQ(e.gauges[GAUGE_SPEEDOMETER].cockpit.range4, 80.0f);
  EXPECT_FLOAT_EQ(e.gauges[GAUGE_SPEEDOMETER].hud.range2, 255.0f) << "the HUD form is apart";
  EXPECT_FLOAT_EQ(e.gauges[GAUGE_TACHOMETER].hud.needle2, 0.6f);
  // Setting the HUD needle must leave the cockpit needle at its default, the same separation seen
  // from the other side.
  EXPECT_FLOAT_EQ(e.gauges[GAUGE_TACHOMETER].cockpit.needle2, 1.0f);
  EXPECT_FLOAT_EQ(e.maxSeatUp, 0.1f);
  // File names are upper-cased even inside quotes, unlike plain text such as the classes below,
  // which keep their case when quoted.
  EXPECT_STREQ(e.secondVehicleFile.Get(), "CARS\\OTHER.VEH");
  EXPECT_STREQ(e.driver, "ANN") << "a value without quotes is read upper-cased";
  EXPECT_STREQ(e.classes, "Mixed Case");
}

TEST_F(VehicleFiles, CockpitDisplaysAndTrackLiveries) {
  StartTrace(1);
  // The parameters appear both in parentheses and in quotes, in lower case and with a space after
  // the comma; the reader has to accept these forms alike.
  const VehicleEntry e = Read(
      "DigitalDisplays=2\nDisplay2Instance=\"DASH\"\nDisplay2RPMBars=10\nDisplay2RPMLightsRange=(9000,11000)\n"
      "Display2SpeedParams=(LARGE,CENTER)\nDisplay2SpeedPos=(10,20)\nDisplay2FuelHeadingParams=\"medium, right\"\n"
      "Display2GearParams=(HUGE,LEFT)\nDisplay2SessionRace=(5,6)\nDisplay2ModesPos=(1,2)\n"
      "TrackLivery=\" Monza , Gold Leaf \"\nTrackLivery=\"Spa,Silver\"\nTrackLivery=\"NoComma\"\n");
  EXPECT_EQ(e.digitalDisplayCount, 2);
  // Display2 in the file is element 1 here.
  const CockpitDisplay &d = e.displays[1];
  EXPECT_STREQ(d.instance, "DASH");
  EXPECT_EQ(d.rpmBars, 10);
  EXPECT_FLOAT_EQ(d.rpmLightsRange[1], 11000.0f);
  EXPECT_EQ(d.texts[DISPLAY_SPEED].valueSize, DISPLAY_LARGE);
  EXPECT_EQ(d.texts[DISPLAY_SPEED].valueAlign, DISPLAY_CENTER);
  EXPECT_EQ(d.texts[DISPLAY_SPEED].valuePresent, 1);
  EXPECT_EQ(d.texts[DISPLAY_SPEED].valuePos[1], 20);
  // Value and heading are recorded separately: giving the speed's value parameters and position
  // must not make a heading appear.
  EXPECT_EQ(d.texts[DISPLAY_SPEED].headingPresent, 0);
  EXPECT_EQ(d.texts[DISPLAY_FUEL].headingSize, DISPLAY_MEDIUM);
  EXPECT_EQ(d.texts[DISPLAY_FUEL].headingAlign, DISPLAY_RIGHT);
  EXPECT_EQ(d.texts[DISPLAY_GEAR].valueSize, DISPLAY_SMALL) << "an unknown word keeps the value";
  EXPECT_EQ(d.texts[DISPLAY_GEAR].valueAlign, DISPLAY_LEFT);
  // Giving a position for a session also sets that session's bit, so the mask holds the race bit
  // and nothing else.
  EXPECT_EQ(d.sessionMask, 1 << DISPLAY_RACE);
  EXPECT_EQ(d.sessionPos[DISPLAY_RACE][0], 5);
  EXPECT_EQ(d.modesPresent, 1);
  // DigitalDisplays=2 alone does not name the first display; without keys of its own its instance
  // stays empty.
  EXPECT_STREQ(e.displays[0].instance, "");

  // Of three lines two are kept, because the one without a comma is refused with a trace line.
  EXPECT_EQ(e.trackLiveries.Count(), 2);
  EXPECT_STREQ(e.trackLiveries.head->trackName.Get(), "Spa") << "the last one read first";
  // The spaces around " Monza " and " Gold Leaf " are trimmed before storing, and the track is
  // looked up without regard to case.
  EXPECT_STREQ(e.trackLiveries.Find("monza"), "Gold Leaf");
  EXPECT_EQ(e.trackLiveries.Find("NoComma"), nullptr);
  const VehicleEntry copy = e;  // a deep copy, in the same order
  EXPECT_EQ(copy.trackLiveries.Count(), 2);
  // The copy must have nodes of its own. With a shared list, a change made through one entry would
  // show in the other.
  EXPECT_NE(copy.trackLiveries.head, e.trackLiveries.head);
  // Inserting at the head while copying would turn the order round; Monza has to come second here
  // as well.
  EXPECT_STREQ(copy.trackLiveries.head->next->liveryName.Get(), "Gold Leaf");
  EXPECT_NE(TraceText().find(": Format is: TrackLivery=\"<trackname>,<liveryname>\" in file \"Cars\\Test.car\""),
            std::string::npos);
}

TEST_F(VehicleFiles, DataFilesResolveForTheDifficultyAndLiveriesAreCounted) {
  StartTrace(1);
  const std::string car = std::string(kCarFolder) + "07001_ZEK_Q9.car";
  // Most names carry no extension, so the reader adds the one belonging to the key: .HDC for
  // physics, .CAS for graphics and .AUD for sounds. HEAD.HED already has its own and must not get
  // another.
  Put(car, "HDVehicle=\"COMMON\"\nSIM_HDVehicle=\"SIMCAR\"\nARC_HDVehicle=\"ARCADE\"\nHeadPhysics=\"HEAD.HED\"\n"
           "Graphics=\"LOOKS\"\nSounds=\"NOISE\"\n");
  // The files are spread over several places on purpose: beside the car, in folders above it and
  // in GameData/shared. Where a name resolves shows that the search goes through them in turn.
  Put(std::string(kCarFolder) + "SIMCAR.HDC", "x");
  Put("GameData/Teams/ZEK/ARCADE.HDC", "x");
  Put("GameData/Teams/COMMON.HDC", "x");
  Put("GameData/shared/HEAD.HED", "x");
  Put("GameData/shared/LOOKS.CAS", "x");
  // A texture counts when its title equals its folder's name, with the extension in either case:
  // Gold/Gold.tga and Silver/Silver.TGA count. decal.tga has another title and Loose.tga lies
  // directly in the car folder, which leaves two.
  Put(std::string(kCarFolder) + "Gold/Gold.tga", "x");
  Put(std::string(kCarFolder) + "Gold/decal.tga", "x");
  Put(std::string(kCarFolder) + "Silver/Silver.TGA", "x");
  Put(std::string(kCarFolder) + "Loose.tga", "x");

  // Must be set before reading, since the physics file is resolved during the read. With 2 the
  // SIM_ name is taken; all three candidate files exist, so the choice cannot come from a missing
  // one.
  playerFile.difficultyType.value = 2;
  VehicleEntry e;
  e.path.Assign("GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car");
  ASSERT_EQ(vehicleDatabase.ReadVehicleFile(e), 0);
  EXPECT_STREQ(e.physicsFile.Get(), "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\SIMCAR.HDC");
  EXPECT_STREQ(e.headPhysicsFile.Get(), "GameData\\shared\\HEAD.HED");
  EXPECT_STREQ(e.graphicsFile.Get(), "GameData\\shared\\LOOKS.CAS");
  EXPECT_STREQ(e.soundFile.Get(), "") << "unresolved";
  EXPECT_STREQ(e.textureBaseName, "07001_ZEK_Q9.tga");
  EXPECT_EQ(e.liveryTextureCount, 2) << "files named after the folder that holds them";
  EXPECT_NE(TraceText().find(": Could not find NOISE.AUD"), std::string::npos);

  // The difficulty's own file is missing: the common one is taken.
  Put(car, "HDVehicle=\"COMMON\"\nSIM_HDVehicle=\"GONE\"\n");
  // Reads into the same entry again, so results of the first read would still be there if the
  // reader did not clear them.
  ASSERT_EQ(vehicleDatabase.ReadVehicleFile(e), 0);
  EXPECT_STREQ(e.physicsFile.Get(), "GameData\\Teams\\COMMON.HDC");
  EXPECT_STREQ(e.graphicsFile.Get(), "") << "what the file no longer names is no longer resolved";
}

// Once the program names its folders, a name in a car file leads only into them: a name that
// climbs out, or a link beside the car that leads out, is refused with a trace line and the
// search goes on to the places after it.
TEST_F(VehicleFiles, NamesLeadOnlyIntoTheGamesFolders) {
  StartTrace(1);
  const std::string car = std::string(kCarFolder) + "07001_ZEK_Q9.car";
  // Forty steps up lead out of the folders from a deep working directory too. The line is still
  // just 142 characters long, below the 255 limit, so it is refused for where it leads and not for
  // its length.
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "..\\";
  Put(car, "HDVehicle=\"" + climb + "etc\\passwd\"\nGraphics=\"LINKED\"\nSounds=\"NOISE\"\n");
  // The link carries an ordinary name in the first place searched, so the text of the path gives
  // nothing away; the refusal has to come from following the link to its target.
  ASSERT_EQ(symlink("/etc/passwd", (std::string(kCarFolder) + "LINKED.CAS").c_str()), 0);
  // A proper file of the same name waits further along the search and must be the one found.
  Put("GameData/shared/LINKED.CAS", "x");
  Put("GameData/shared/NOISE.AUD", "x");
  UseContentRoots();  // as the program does once its configuration is read
  VehicleEntry e;
  e.path.Assign("GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car");
  ASSERT_EQ(vehicleDatabase.ReadVehicleFile(e), 0);
  // The roots are set through a free function and not on the database, so they are lifted once the
  // read is done, for the sake of whatever runs next.
  Sys_SetContentRoots(nullptr, 0);
  EXPECT_STREQ(e.physicsFile.Get(), "");
  EXPECT_STREQ(e.graphicsFile.Get(), "GameData\\shared\\LINKED.CAS") << "the next place is taken";
  EXPECT_STREQ(e.soundFile.Get(), "GameData\\shared\\NOISE.AUD");
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(": Refused GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\" + climb + "etc\\passwd: it lies outside the game's folders"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("LINKED.CAS: it lies outside the game's folders"), std::string::npos) << trace;
}

TEST_F(VehicleFiles, TheTableHoldsTheCarsReadInCarNumberOrder) {
  StartTrace(1);
  // File names and car numbers run in different orders here, so a table left in list order would
  // be noticed: the first file has the highest number, 12.
  Put(std::string(kCarFolder) + "07001_ZEK_Q9.car", "Number=\"12\"\nDriver=\"First\"\n");
  Put(std::string(kCarFolder) + "07005_ZEK_Q9.car", "Number=\"3\"\nDriver=\"Second\"\n");
  Put(std::string(kCarFolder) + "07009_ZEK_Q9.car", "Number=\"3\"\nDriver=\"Third\"\n");
  Put("GameData/Teams/TrackVehicles/SafetyCar/SAFETYCAR.CAR", "Number=\"0\"\nDriver=\"Safe\"\n");
  ASSERT_EQ(vehicleDatabase.LoadAll(), 4);
  // Numbers compare as values, so 3 comes before 12, which a comparison of texts would reverse. Of
  // the two cars numbered 3, the one earlier in the list stays first.
  const char *order[] = {"Safe", "Second", "Third", "First"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(vehicleDatabase.entries[i].driver, order[i]) << i;
  EXPECT_STREQ(vehicleDatabase.entries[3].path.Get(), "GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07001_ZEK_Q9.car");
  // Files of the fixed list that are absent fail and are skipped. The place just past the count
  // must be blank again, since a failed read may not leave its path there.
  EXPECT_STREQ(vehicleDatabase.entries[4].path.Get(), "") << "no trace of a file that failed";
  EXPECT_EQ(vehicleDatabase.GetEntry(4), nullptr);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find(": Could not open GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07002_ZEK_Q9.car\n"), std::string::npos);
  EXPECT_NE(trace.find(": Failed reading data for GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07002_ZEK_Q9.car\n"),
            std::string::npos);
  // Both cars numbered 3 stay in the table, with a word that a field takes one of them.
  EXPECT_NE(trace.find("07005_ZEK_Q9.car and GAMEDATA\\TEAMS\\ZEK\\ZEK Q9\\ZEK Cars\\07009_ZEK_Q9.car share their "
                       "number: a field takes only one of them"),
            std::string::npos)
      << trace;

  // Look-ups by file.
  vehicleDatabase.currentIndex = 2;
  // An unknown file gives the current car instead of null, so callers still have one to work with;
  // a null name does give null.
  EXPECT_EQ(vehicleDatabase.FindByFile("Cars\\Unknown.car"), &vehicleDatabase.entries[2]) << "the one current before";
  EXPECT_EQ(vehicleDatabase.FindByFile("gamedata\\teams\\zek\\zek q9\\zek cars\\07001_zek_q9.CAR"),
            &vehicleDatabase.entries[3]);
  EXPECT_EQ(vehicleDatabase.FindByFile(nullptr), nullptr);
  // The title may be given in part or with its extension, in either case. It has to be contained
  // in the car's own file name, so the longer "07001_ZEK_Q9.car.old" matches nothing and selection
  // goes to entry 0.
  vehicleDatabase.SelectByFileTitle("07005");
  EXPECT_EQ(vehicleDatabase.currentIndex, 1);
  vehicleDatabase.SelectByFileTitle("safetycar.car");
  EXPECT_EQ(vehicleDatabase.currentIndex, 0);
  vehicleDatabase.SelectByFileTitle("07001_ZEK_Q9.car.old");
  EXPECT_EQ(vehicleDatabase.currentIndex, 0) << "no match: the first";
  // An index beyond the four loaded cars must give null from GetCurrent, not an unused entry.
  vehicleDatabase.currentIndex = 7;
  EXPECT_EQ(vehicleDatabase.GetCurrent(), nullptr);
}

TEST_F(VehicleFiles, TheCategoryIsTheFirstCategoryNamedInTheClasses) {
  // The order of adding matters below: GTS becomes category 1 and FULL category 2.
  DataTreeNode *categories = gameDatabase.AddNode("Category", nullptr, nullptr, nullptr);
  gameDatabase.AddNode("GTS", "Grand Touring S", nullptr, categories);
  gameDatabase.AddNode("FULL", "Full Field", nullptr, categories);
  DataTreeNode *comparative = gameDatabase.AddNode("ComparativeCategory", nullptr, nullptr, nullptr);
  // The comparative tree maps a class to a category: PRO stands for GTS, and this counts only when
  // the caller asks for the comparative category.
  gameDatabase.AddNode("PRO", "GTS", nullptr, comparative);
  struct Case {
    const char *classes;
    bool comparative;
    int nameLength;
    int expected;
    const char *name, *text;
  };
  // The order of the categories decides, not that of the words: "ZEK FULL GTS" gives GTS, which
  // was added first. The result counts from 1, and with two categories 3 means that none matched;
  // the name is then empty and the text "-". A length of 3 leaves two letters of the name, "GT".
  const Case cases[] = {
      {"ZEK FULL GTS", false, 64, 1, "GTS", "Grand Touring S"},
      {"ZEK full", false, 64, 2, "FULL", "Full Field"},
      {"ZEK", false, 64, 3, "", "-"},
      {"ZEK PRO", false, 64, 3, "", "-"},
      {"ZEK PRO", true, 64, 1, "GTS", "Grand Touring S"},  // the comparative text comes first
      {"ZEK GTS", false, 3, 1, "GT", "Grand Touring S"},
  };
  for (const Case &c : cases) {
    VehicleEntry e;
    SafeCopy(e.classes, c.classes);
    char name[64] = "old", text[64] = "old";
    EXPECT_EQ(e.GetCategory(name, c.nameLength, text, sizeof text, c.comparative), c.expected) << c.classes;
    EXPECT_STREQ(name, c.name) << c.classes;
    EXPECT_STREQ(text, c.text) << c.classes;
  }
  // With no categories at all the result is 0, distinct from the "none matched" value, which is
  // one more than the number of categories.
  gameDatabase.Clear();
  VehicleEntry e;
  char name[8] = "old", text[8] = "old";
  EXPECT_EQ(e.GetCategory(name, sizeof name, text, sizeof text, false), 0);
  EXPECT_STREQ(text, "-");
}

// ---------------------------------------------------------------------------------------------
// The data-file check

class DataFileCheck : public CatalogueTest {
protected:
  // The table points into this vector's storage. After SetUp the tests may change elements but
  // must not add or remove any, because a reallocation would leave the table pointing at freed
  // memory.
  std::vector<DataFileSum> sums;
  DataFileTable table{};

  // Every file of the check with a content of its own, and a table made for them.
  void SetUp() override {
    // The base fixture's SetUp has to be called explicitly, as this override replaces it, and it
    // must come before the first Put.
    CatalogueTest::SetUp();
    for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
      std::string path = VehicleDatabase::DataCheckPath(i);
      for (char &c : path)
        if (c == '\\') c = '/';
      Put(path, "content of file " + std::to_string(i) + "\n");
    }
    for (int i = 0; i < DATA_CHECK_FILE_COUNT; ++i) {
      uint32_t sum = 0;
      // The expected sums come from the program's own routine, so the tests cover the comparison
      // with the table and not the checksum formula.
      ASSERT_TRUE(VehicleDatabase::DataCheckSum(i, &sum)) << i;
      sums.push_back({VehicleDatabase::DataCheckPath(i), sum, true});
    }
    table = {sums.data(), int(sums.size())};
    // The database keeps a pointer to the table, so the table is a fixture member that lives
    // through the whole test and can be altered after this assignment.
    vehicleDatabase.dataFileTable = &table;
    StartTrace(1);
  }
  // Put, ReadFileText and remove take the path with forward slashes; the table and the trace
  // messages keep the backslashes.
  static std::string Unix(int index) {
    std::string path = VehicleDatabase::DataCheckPath(index);
    for (char &c : path)
      if (c == '\\') c = '/';
    return path;
  }
  static std::string Failed(int index) {
    return std::string(": Data file check failed: ") + VehicleDatabase::DataCheckPath(index);
  }
};

TEST_F(DataFileCheck, IntactFilesPass) {
  EXPECT_STREQ(VehicleDatabase::DataCheckPath(0), "GameData\\Locations\\Nuerburgring\\GPNuerburgring.TRK");
  EXPECT_STREQ(VehicleDatabase::DataCheckPath(20), "GameData\\Locations\\specialfx.tec");
  // Valid indices run from 0 to 20, and the first one past them gives null.
  EXPECT_EQ(VehicleDatabase::DataCheckPath(21), nullptr);
  EXPECT_TRUE(vehicleDatabase.VerifyDataFiles());
  EXPECT_EQ(TraceText().find("Data file check failed"), std::string::npos);
}

TEST_F(DataFileCheck, AChangedByteOrAMissingFileFailsNamingIt) {
  std::string text = ReadFileText(Unix(10));
  // Flipping the lowest bit turns the first letter "c" into "b" and leaves the length alone, so
  // the sum has to give the change away. The same operation again restores the file.
  text[0] ^= 1;
  Put(Unix(10), text);
  EXPECT_FALSE(vehicleDatabase.VerifyDataFiles());
  EXPECT_NE(TraceText().find(Failed(10)), std::string::npos) << TraceText();
  text[0] ^= 1;
  Put(Unix(10), text);
  EXPECT_TRUE(vehicleDatabase.VerifyDataFiles());

  // The index differs from the one above because the trace may still hold the earlier message;
  // naming file 17 must be new.
  ASSERT_EQ(remove(Unix(17).c_str()), 0);
  EXPECT_FALSE(vehicleDatabase.VerifyDataFiles());
  EXPECT_NE(TraceText().find(Failed(17)), std::string::npos) << TraceText();
}

TEST_F(DataFileCheck, AFileWithoutAValueFails) {
  // The entry still has its correct sum, but a value marked as not known must count as a failure
  // and not as a match.
  sums[5].known = false;
  EXPECT_FALSE(vehicleDatabase.VerifyDataFiles());
  EXPECT_NE(TraceText().find(Failed(5)), std::string::npos);
  // Restored first, so that the next failure has the changed path as its single cause.
  sums[5].known = true;
  sums[3].path = "GameData\\Elsewhere.AIW";  // the table does not list the file
  EXPECT_FALSE(vehicleDatabase.VerifyDataFiles());
  EXPECT_NE(TraceText().find(Failed(3)), std::string::npos);
  // Having no table is a failure as well, reported for the first file, so the check cannot pass
  // merely because nothing was there to compare with.
  vehicleDatabase.dataFileTable = nullptr;
  EXPECT_FALSE(vehicleDatabase.VerifyDataFiles());
  EXPECT_NE(TraceText().find(Failed(0)), std::string::npos);
}

}  // namespace
