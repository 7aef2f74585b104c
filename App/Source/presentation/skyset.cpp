/*
 * Chooses the sky textures for the race's region, shares the choice as a record and tints the
 * skybox by daylight. SelectSkies opens the region's archive, may draw new names into day, sunrise
 * and sunset, and applies all three before it closes the archive. SendSettings packs those names
 * into a record, and ParseSkyRecord reads the same layout back under strict rules, so a change to
 * the form of the names must be made on both sides.
 */
#include "presentation/skyset.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/datatree.h"
#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/mesh.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "engine/crand.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "records/records.h"
#include "presentation/vehicleskin.h"
#include "presentation/vidman.h"
#include "presentation/weather.h"
#include "shell/config.h"
#include "shell/trace.h"

namespace ktrn {

const char *SkySet::ArchiveName(int region, bool reduced) {
  static const char *const kFull[3] = {"SKIES_NORTH.ZEK", "SKIES_SOUTH.ZEK", "SKIES_CENTRAL.ZEK"};
  static const char *const kLow[3] = {"SKIES_LOWTEX_NORTH.ZEK", "SKIES_LOWTEX_SOUTH.ZEK", "SKIES_LOWTEX_CENTRAL.ZEK"};
  // Keeps the table index in range; an unknown region gets the central skies.
  if (region < SKY_REGION_NORTH || region > SKY_REGION_CENTRAL) region = SKY_REGION_CENTRAL;
  return reduced ? kLow[region] : kFull[region];
}

int SkySet::RegionOfCurrentRace() {
  char value[64];
  if (trackDatabase.GetRaceValue(value, sizeof value, "Region", nullptr) != 0) return SKY_REGION_CENTRAL;
  if (CompareNoCase(value, "North") == 0) return SKY_REGION_NORTH;
  if (CompareNoCase(value, "South") == 0) return SKY_REGION_SOUTH;
  return SKY_REGION_CENTRAL;
}

bool SkySet::SelectSkies(bool pickRandomSet) {
  region = RegionOfCurrentRace();
  char path[600];
  if (!SafeFormat(path, sizeof path, "%s%sSHARED\\%s", config.seasonDir.Get(), config.tracksDir.Get(),
                  ArchiveName(region, playerFile.reducedTrackTextures.value != 0))) {
    TRACE(1, "The sky archive path is too long");
    return false;
  }
  MasFile *archive = nullptr;
  if (Engine::OpenMasFile(&archive, path, false) != 0 || !archive) {
    TRACE(2, "No sky archive %s: the skies stay as they are", path);
    return false;
  }
  // The result may be ignored: when the archive has no DYTEX entry the names stay as they were,
  // and those are applied.
  if (pickRandomSet) PickRandomSet(*archive);
  ApplySkyTexture("DAY", day);
  ApplySkyTexture("SUNRISE", sunrise);
  ApplySkyTexture("SUNSET", sunset);
  Engine::CloseMasFile(archive, false);
  return true;
}

bool SkySet::PickRandomSet(const MasFile &archive) {
  int count = 0;
  // Counting stops at ten so that the number drawn is a single digit, the only form ParseSkyRecord
  // accepts.
  for (int i = 0; i < archive.EntryCount() && count < 10; ++i) {
    const MasEntry *e = archive.GetEntry(i);
    if (e && CompareNoCaseN(e->name, "DYTEX", 5) == 0) ++count;
  }
  if (count == 0) return false;
  // One draw serves all three names, so they share a number: 3 gives DYTEX003, SRTEX003 and
  // SSTEX003.
  const int n = CRand() % count;
  snprintf(day, sizeof day, "DYTEX00%d", n);
  snprintf(sunrise, sizeof sunrise, "SRTEX00%d", n);
  snprintf(sunset, sizeof sunset, "SSTEX00%d", n);
  return true;
}

// Lists the file names to try, the most specific first. "DYTEX003" with letter 1 gives
// DYTEX003B.TGA, DYTEX003.TGA and DYTEX003; "SKYA.DDS" with letter 2 gives SKYC.DDS, SKY.DDS and
// SKYA.DDS.
void SkySet::TextureCandidates(const char *set, int letter, char out[3][SKY_CANDIDATE_SIZE]) {
  char base[SKY_NAME_SIZE] = {};
  char extension[SKY_NAME_SIZE] = ".TGA";
  SafeCopy(base, set ? set : "");
  if (char *dot = strchr(base, '.')) {
    SafeCopy(extension, dot);
    *dot = 0;
  }
  const size_t n = strlen(base);
  // A capital A to D at the end is taken as a letter already attached and removed, so the new one
  // replaces it instead of following it.
  if (n > 0 && base[n - 1] >= 'A' && base[n - 1] <= 'D') base[n - 1] = 0;
  const char letterText[2] = {char('A' + (letter & 3)), 0};
  snprintf(out[0], SKY_CANDIDATE_SIZE, "%s%s%s", base, letterText, extension);
  snprintf(out[1], SKY_CANDIDATE_SIZE, "%s%s", base, extension);
  snprintf(out[2], SKY_CANDIDATE_SIZE, "%s", set ? set : "");
}

int SkySet::ApplySkyTexture(const char *material, const char *set) {
  int loaded = 0;
  for (int letter = 0; letter < 4; ++letter) {
    char candidates[3][SKY_CANDIDATE_SIZE];
    TextureCandidates(set, letter, candidates);
    const int used = ApplyMaterialTextures(material, 0, candidates[0], candidates[1], candidates[2], vidMan.scene);
    if (used >= 0 && used < 3) ++loaded;
  }
  return loaded;
}

void SkySet::SendSettings() const {
  // Each length includes the closing zero, which is what parts the names in the payload: three
  // names of 8 characters take 27 bytes.
  const size_t a = strlen(day) + 1, b = strlen(sunrise) + 1, c = strlen(sunset) + 1;
  if (a + b + c > RECORD_PAYLOAD_MAX) return;
  PackedRecord *r = outgoingRecords.Alloc();
  if (!r) return;
  r->SetHeader(RECORD_EFFECT, WEATHER_RECORD_SKY, int(a + b + c), RECORD_NO_OWNER, float(frameClocks.gameClock),
               DELIVERY_NORMAL);
  memcpy(r->payload, day, a);
  memcpy(r->payload + a, sunrise, b);
  memcpy(r->payload + a + b, sunset, c);
}

uint32_t SkySet::SetSkyboxBrightness(float daylight) {
  const float d = daylight < 0.0f ? 0.0f : (daylight > 1.0f ? 1.0f : daylight);
  // The multiplication copies one grey byte into all three colour channels: daylight 0.5 rounds to
  // 128 and gives 0x808080.
  const uint32_t level = uint32_t(std::lround(d * 255.0f)) * 0x010101u;
  // Daylight that moves by less than one grey step ends here, which spares the walk over every
  // vertex of the skybox.
  if (level == greyLevel) return level;
  greyLevel = level;
  ++greyWrites;
  if (!skybox) return level;
  for (int m = 0; m < skybox->meshes.Count(); ++m) {
    Mesh *mesh = static_cast<Mesh *>(skybox->meshes.ItemAt(m));
    if (!mesh) continue;
    const int n = mesh->GetVertexCount();
    // The top byte of the vertex colour is kept; only the three colour channels change.
    for (int v = 0; v < n; ++v) mesh->SetVertexColour(v, (mesh->GetVertexColour(v) & 0xFF000000u) | level);
  }
  return level;
}

// Use out only when this returns true: names are copied as they pass, so a record that fails at
// the second one has already filled the first.
bool ParseSkyRecord(const PackedRecord &record, char out[3][SKY_NAME_SIZE]) {
  static const char *const kPrefix[3] = {"DYTEX00", "SRTEX00", "SSTEX00"};
  if (!record.HasValidLength()) return false;
  const int length = record.GetLength();
  int at = 0;
  for (int k = 0; k < 3; ++k) {
    // The name runs to a zero byte inside the payload.
    int end = at;
    while (end < length && record.payload[end] != 0) ++end;
    // The payload ended before a zero byte, so the name is incomplete.
    if (end >= length) return false;
    const char *name = reinterpret_cast<const char *>(record.payload + at);
    const int n = end - at;
    // Eight characters are the bare name and twelve the name with its extension, so each out entry
    // must hold at least 13 bytes.
    if (n != 8 && n != 12) return false;
    if (strncmp(name, kPrefix[k], 7) != 0 || name[7] < '0' || name[7] > '9') return false;
    if (n == 12 && CompareNoCaseN(name + 8, ".TGA", 4) != 0 && CompareNoCaseN(name + 8, ".DDS", 4) != 0) return false;
    memcpy(out[k], name, size_t(n));
    out[k][n] = 0;
    at = end + 1;
  }
  return true;
}

}  // namespace ktrn
