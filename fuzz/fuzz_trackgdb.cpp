// Track databases: the input is the ".gdb" file of the first layout, merged into the game
// database as the track table loads at start-up. The current race is then asked everything the
// front end and the session ask of it, and a track list is built over it.
#include <cstdint>
#include <cstring>

#include "engine/datatree.h"
#include "engine/filehelp.h"
#include "fuzz/fuzz_common.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/trackdatabase.h"
#include "shell/game.h"

using ktrn::trackDatabase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *file = "GameData/Locations/Nuerburgring/GPNuerburgring.gdb";
  if (!Fuzz_WriteFile(file, data, size)) Fuzz_Fail("cannot store the input on disk");
  ktrn::gameDatabase.Clear();
  if (trackDatabase.LoadAll() != 2) Fuzz_Fail("the fixed layouts are not both listed");
  uint32_t sum = 0;
  // Only a file that claims to be compressed and is damaged may fail to read back: it has no
  // checksum to compare.
  const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const bool readable =
      FileChecksum(file, ktrn::TRACK_GDB_CHECKSUM_MODULUS_SEED, ktrn::TRACK_GDB_CHECKSUM_WEIGHT_SEED, &sum);
  if (!readable && !compressed) Fuzz_Fail("the input cannot be read back");
  const ktrn::TrackEntry *gp = trackDatabase.FindEntryByFile("GPNuerburgring.trk");
  if (!gp) Fuzz_Fail("the layout of the input is not listed");
  if (readable && gp->checksum != int32_t(sum)) Fuzz_Fail("checksum of the track database not kept");
  if (trackDatabase.FindEntryByFile("SPNuerburgring.trk")->checksum != -1) Fuzz_Fail("a missing database has a checksum");

  for (int t = 0; t < trackDatabase.count; ++t) {
    trackDatabase.SetCurrent(t);
    char text[16];
    trackDatabase.GetEventName(text, sizeof text);
    if (strlen(text) >= sizeof text) Fuzz_Fail("event name past its buffer");
    char venue[80];
    if (trackDatabase.GetVenueName(venue, sizeof venue) == 0 && venue[0] && trackDatabase.FindByVenueName(venue) == nullptr)
      Fuzz_Fail("a venue name that finds no track");
    for (float hour : {0.0f, 8.0f, 13.99f, 23.5f, -1.0f}) {
      char name[6];
      memset(name, 'x', sizeof name);
      trackDatabase.GetTimeOfDayScene(hour * 3600.0f, name, sizeof name);
      if (memchr(name, 0, sizeof name) == nullptr) Fuzz_Fail("scene name past its buffer");
    }
    int gold, pass;
    float points;
    trackDatabase.IsRaceLocked(&gold, &pass, &points, nullptr);
  }
  ktrn::SelectionList list;
  if (list.BuildTrackList() != 2) Fuzz_Fail("a track list without both tracks");
  if (list.GetTrack(0) == list.GetTrack(1)) Fuzz_Fail("a track listed twice");
  return 0;
}
