// The sky textures of a session: a day, a sunrise and a sunset set chosen from the regional
// sky archive, sent to network clients as one record, and the skybox's brightness.
#pragma once
#include <cstdint>

struct Instance;
class MasFile;

namespace ktrn {

struct PackedRecord;

enum { SKY_REGION_NORTH = 0, SKY_REGION_SOUTH = 1, SKY_REGION_CENTRAL = 2 };
enum { SKY_NAME_SIZE = 32, SKY_DAY_NAME_SIZE = 12, SKY_CANDIDATE_SIZE = 2 * SKY_NAME_SIZE + 8 };

class SkySet {
public:
  Instance *skybox = nullptr;
  float skyboxStart[3] = {};
  int region = SKY_REGION_CENTRAL;
  char day[SKY_NAME_SIZE] = "DYTEX001";
  char sunrise[SKY_NAME_SIZE] = "SRTEX001";
  char sunset[SKY_NAME_SIZE] = "SSTEX001";
  int pendingKind = -1;                  // session kind whose received names wait; -1 none
  char dayName[SKY_DAY_NAME_SIZE] = {};  // the steward's day the set was chosen for
  uint32_t greyLevel = 0xFFFFFFFFu;      // last written to the skybox (none yet)
  int greyWrites = 0;                    // times the skybox colours were rewritten

  // The archive's file name for a region ("SKIES_CENTRAL.ZEK", the low-texture ones with
  // reduced track textures).
  static const char *ArchiveName(int region, bool reduced);
  // The region of the current race's "Region" key: North 0, South 1, anything else 2;
  // Central without the key or without a race.
  static int RegionOfCurrentRace();
  // Opens the regional archive (SEASONDIR + TRACKSDIR + "SHARED\"), picks a set when asked,
  // and gives the day, sunrise and sunset materials their textures. False when the archive
  // does not open (the textures stay as they are).
  bool SelectSkies(bool pickRandomSet);
  // A random set number from the archive's "DYTEX" entries (at most 10 counted); none
  // changes nothing. True when the names changed.
  bool PickRandomSet(const MasFile &archive);
  // The candidate textures of one pass (letter 0..3 for "A".."D") of a set name: base +
  // letter + extension, base + extension, and the name as given.
  static void TextureCandidates(const char *set, int letter, char out[3][SKY_CANDIDATE_SIZE]);
  // The four passes on stage 0 of the material; the number that loaded a texture.
  int ApplySkyTexture(const char *material, const char *set);
  // Queues the sky settings record (class 2 type 5): the three names, each ended by a zero.
  void SendSettings() const;
  // Writes the grey level of daylight (0..1) into every skybox vertex, alpha kept; only when
  // the level changed. The level (0x00RRGGBB) written or kept.
  uint32_t SetSkyboxBrightness(float daylight);
};

// Checks a received sky settings record: the three names within the payload, each
// "DYTEX00", "SRTEX00" or "SSTEX00" (in that order) with one digit and optionally ".TGA" or
// ".DDS". False for any other record; out receives the names when true.
bool ParseSkyRecord(const PackedRecord &record, char out[3][SKY_NAME_SIZE]);

}  // namespace ktrn
