/*
 * Dresses one car's materials in livery textures and gives those materials names of their own. A
 * fixed table, built on first use, pairs each material name with a texture suffix;
 * RenameCarMaterials appends the slot number to the loaded ones, and ApplyVehicleSkin finds them
 * again when its materialSuffix carries the same ending. ApplyVehicleSkin opens the car's archives
 * and search paths into a SkinLoad, builds up to three candidate file names per material, lets
 * ApplyMaterialTextures try them in order, and closes what it opened.
 */
#include "presentation/vehicleskin.h"

#include <cctype>
#include <cstring>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/keyreader.h"
#include "engine/masfile.h"
#include "engine/scene/material.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicleentry.h"
#include "presentation/vehgraphics.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

CarMaterialName table[CAR_MATERIAL_COUNT];
bool tableBuilt = false;

const char *const kCodes[7] = {"PA", "FL", "PL", "AL", "GL", "CR", "CA"};

// Stores the suffix pointer without copying the text, so a suffix has to outlive the table; the
// string literals passed here do.
void Put(int &at, const char *name, const char *suffix) {
  SafeCopy(table[at].name, name);
  table[at].suffix = suffix;
  ++at;
}

// The order is a contract with ApplyVehicleSkin, which tests positions: 2 x 7 x 3 = 42 body
// materials take 0 to 41, 14 windows 42 to 55, the two distant bodies 56 and 57, the driver 58 to
// 61, 3 x 5 = 15 cockpit materials 62 to 76 and the pit crew 77 to 80. An added entry shifts those
// ranges and has to agree with CAR_MATERIAL_COUNT, since Put does not check the bound.
void BuildTable() {
  int at = 0;
  char name[CAR_MATERIAL_NAME_SIZE];
  for (int body = 1; body <= 2; ++body)
    for (const char *code : kCodes)
      for (const char *ending : {"", "_A1", "_A8"}) {
        SafeFormat(name, sizeof name, "WC_TEAM_BODY%d_%s%s", body, code, ending);
        Put(at, name, body == 1 ? "_Body1" : "_Body2");
      }
  for (const char *ending : {"", "_A8"})
    for (const char *code : kCodes) {
      SafeFormat(name, sizeof name, "WC_TEAM_WINDOWS_%s%s", code, ending);
      Put(at, name, "_Windows");
    }
  Put(at, "WC_TEAM_BODY_LOD", "_Body_LOD");
  Put(at, "WC_TEAM_BODY_MIP", "_Body1");
  Put(at, "WC_DRIVER_BODY", "_body");
  Put(at, "WC_DRIVER_ARMS", "_arms");
  Put(at, "WC_HELMET", "_helmet");
  Put(at, "WC_HELMET_A", "_helmet");
  static const char *const kCockpitSuffix[3] = {"_CPIT01", "_CPIT02", "_CPIT03"};
  for (int c = 1; c <= 3; ++c)
    for (char letter = 'a'; letter <= 'e'; ++letter) {
      SafeFormat(name, sizeof name, "WC_CPIT_%02d%c", c, letter);
      Put(at, name, kCockpitSuffix[c - 1]);
    }
  Put(at, "wcpitbody", "pitbody");
  Put(at, "wcpithelmet", "pithelmet");
  Put(at, "wclollipop", "lollipop");
  Put(at, "wcrefueler", "refueler");
  tableBuilt = true;
}

bool Quiet() { return game.phase == PHASE_RUN; }

void Upper(char *s) {
  for (; *s; ++s) *s = char(toupper((unsigned char)*s));
}

// What one skin load opened, so that all of it is closed again.
struct SkinLoad {
  MasFile *archives[5 + SKIN_MAS_FILES];
  int archiveCount = 0;
  char paths[8][256];
  int pathCount = 0;

  void Open(const char *file) {
    MasFile *archive = nullptr;
    // The room is tested before the open, so an archive is never opened without a place to
    // remember it for CloseAll; one that fails to open is skipped silently.
    if (archiveCount < int(sizeof archives / sizeof archives[0]) && Engine::OpenMasFile(&archive, file, false) == ENGINE_OK)
      archives[archiveCount++] = archive;
  }
  void AddPath(const char *dir) {
    if (pathCount == int(sizeof paths / sizeof paths[0])) {
      TRACE(1, "Search path %s of the car's skin ignored: too many", dir);
      return;
    }
    // A folder that already was a search path stays one afterwards.
    if (Engine::AddSearchPath(dir, false) == ENGINE_OK) SafeCopy(paths[pathCount++], dir);
  }
  // Undoes the opens in reverse order and zeroes the counts, so a second call does nothing. There
  // is no destructor: each return after the first Open has to call this.
  void CloseAll() {
    for (int k = archiveCount - 1; k >= 0; --k) Engine::CloseMasFile(archives[k], false);
    archiveCount = 0;
    for (int k = pathCount - 1; k >= 0; --k) Engine::RemoveSearchPath(paths[k], false);
    pathCount = 0;
  }
};

// The vehicle entry's folder with its trailing backslash ("" when the path has none).
void EntryFolder(const VehicleEntry &entry, char *out, size_t size) {
  SafeCopy(out, entry.path.Get(), size - 1);
  StripFileName(out);
}

// A "SEARCHPATH" value: text after "<TEAMDIR>" or "<VEHDIR>" joined to that folder.
bool SearchPathValue(const VehicleEntry &entry, const char *value, char *out, size_t size) {
  // Text before the tag is dropped, and 9 is the tag's own length: with the folder Cars\A\, the
  // tag followed by Skins becomes Cars\A\Skins.
  if (const char *tag = FindTextNoCase(value, "<TEAMDIR>")) {
    char folder[256];
    EntryFolder(entry, folder, sizeof folder);
    return SafeFormat(out, size, "%s%s", folder, tag + 9);
  }
  if (const char *tag = FindTextNoCase(value, "<VEHDIR>"))
    return SafeFormat(out, size, "%s%s%s", config.seasonDir.Get(), config.vehiclesDir.Get(), tag + 8);
  return CopyIfFits(out, size, value);
}

// Reads the car's graphics description for its search paths and archives; false when it cannot
// be opened.
bool ReadSkinKeys(const VehicleEntry &entry, SkinLoad &load) {
  const char *named = entry.graphicsFile.Get();
  const size_t length = strlen(named);
  if (!length) return false;  // a car without a description: its scene load said so already
  DataFile source;
  char simple[1024];
  // With high-detail wheels off a simpler description is tried first: the last four characters
  // give way to the new ending, so car.cas becomes car_AWS.CAS. If that is too long or will not
  // open, the named file is used.
  const bool simpler = !playerFile.highDetailWheels.value && length > 4 &&
                       SafeFormat(simple, sizeof simple, "%.*s_AWS.CAS", int(length - 4), named) &&
                       source.OpenRead(simple, 1);
  if (!simpler && !source.OpenRead(named, 1)) {
    TRACE(1, "Could not open %s", named);
    return false;
  }
  KeyReader reader;
  int masFiles = 0;
  for (;;) {
    const int read = reader.ReadLine(source);
    if (read == 0) break;
    if (read < 0) continue;
    const int kind = reader.ParseLine();
    if (kind == KEYLINE_COMMENT || kind == KEYLINE_EMPTY) continue;
    char value[256];
    if (reader.GetString("SEARCHPATH", value, sizeof value)) {
      char path[256];
      if (SearchPathValue(entry, value, path, sizeof path)) load.AddPath(path);
    } else if (reader.GetString("MASFILE", value, 65)) {
      // Counts the lines, not the successes: an archive that fails to open still uses up one of
      // the ten.
      if (masFiles++ < SKIN_MAS_FILES) load.Open(value);
      else TRACE(1, "MASfile %s of %s ignored: at most %d are opened", value, named, SKIN_MAS_FILES);
    }
  }
  source.Close();
  return true;
}

// One candidate's texture file: folder + base without extension + suffix + extension.
bool TextureName(const char *folder, const char *base, const char *suffix, char *out, size_t size) {
  char stem[SKIN_NAME_SIZE * 2];
  if (!CopyIfFits(stem, sizeof stem, base)) return false;
  char *dot = StripExtension(stem);
  // The cut position in the copy is also where the extension starts in base, so red.tga with
  // _Body1 gives red_Body1.tga, and plain red gives red_Body1.bmp.
  const char *extension = dot ? base + (dot - stem) : ".bmp";
  return SafeFormat(out, size, "%s%s%s%s", folder, stem, suffix, extension);
}

}  // namespace

const CarMaterialName *GetCarMaterialTable() {
  if (!tableBuilt) BuildTable();
  return table;
}

void RenameCarMaterials(int slotIndex) {
  const CarMaterialName *names = GetCarMaterialTable();
  for (int k = 0; k < CAR_MATERIAL_COUNT; ++k) {
    Material *m = FindMaterial(names[k].name, nullptr, false);
    if (!m) continue;
    char renamed[MATERIAL_NAME_SIZE];
    // Slot 7 turns WC_CPIT_01a into WC_CPIT_01A_007 once upper-cased; a name that would not fit
    // stays as it was.
    if (!SafeFormat(renamed, sizeof renamed, "%s_%03d", names[k].name, slotIndex)) continue;
    Upper(renamed);
    m->SetName(renamed);
  }
}

bool CleanSkinName(const char *name, char *out, size_t size) {
  if (!name) return false;
  const char *title = GetFileNamePart(name);
  // The whole name is tested for the forbidden characters, including the folder part that is then
  // dropped. A title may have at most 63 characters, which leaves room for the terminator.
  if (strstr(name, "..") || strchr(name, ':') || !*title || strlen(title) >= SKIN_NAME_SIZE ||
      !CopyIfFits(out, size, title)) {
    TRACE(1, "Skin name \"%.80s\" refused; the car's own livery is used", name);
    return false;
  }
  return true;
}

int ApplyMaterialTextures(const char *materialName, int stage, const char *tex0, const char *tex1, const char *tex2,
                          Scene *scene) {
  if (!materialName || !*materialName) return -1;
  if (!scene && !GetCarScene()) return -1;
  Material *m = FindMaterial(materialName, nullptr, false);
  if (!m) return -1;
  const char *tried[3] = {tex0, tex1, tex2};
  // Null and empty candidates are passed over without shifting the others, so the result is still
  // the argument's position; ApplyVehicleSkin relies on that to index its bases.
  for (int k = 0; k < 3; ++k)
    if (tried[k] && *tried[k] && m->ReplaceStageTexture(stage, tried[k]) == ENGINE_OK) return k;
  const int first = m->GetFirstStage(0);
  TextureStage *current = m->GetStage(first + stage);
  if (current && current->name[0]) {
    char name[MATERIAL_NAME_SIZE];
    SafeCopy(name, current->name);
    if (m->ReplaceStageTexture(stage, name) == ENGINE_OK) return 3;
  }
  if (!Quiet())
    TRACE(1, "Unable to adjust texture for material: %s, tex0=%s, tex1=%s, tex2=%s", materialName, tex0 ? tex0 : "",
          tex1 ? tex1 : "", tex2 ? tex2 : "");
  return -1;
}

bool ApplyVehicleSkin(const VehicleEntry &entry, const char *skinName, DynString *usedSkinOut,
                      const char *materialSuffix, Scene *scene) {
  SkinLoad load;
  char folder[256];
  EntryFolder(entry, folder, sizeof folder);
  // 1. The car's texture archives. (The track's time-of-day archive joins them once sessions
  // carry a start time of day.)
  char file[320];
  if (playerFile.liveryUltraRez.value && SafeFormat(file, sizeof file, "%s_ULTRA_TEX.ZEK", entry.number)) load.Open(file);
  if (playerFile.cockpitUltraRez.value && SafeFormat(file, sizeof file, "%s_CPIT_ULTRA_TEX.ZEK", entry.number))
    load.Open(file);
  if (SafeFormat(file, sizeof file, "%s_TEX.ZEK", entry.number)) load.Open(file);
  if (SafeFormat(file, sizeof file, "%sTEAM.ZEK", folder)) load.Open(file);
  // 2.
  if (!ReadSkinKeys(entry, load)) {
    load.CloseAll();
    return false;
  }
  // 3. The bases every material may fall back to.
  char defaultBase[SKIN_NAME_SIZE * 2];
  const bool haveDefault = SafeFormat(defaultBase, sizeof defaultBase, "%s_%s", entry.number, entry.manufacturer);
  char trackName[128] = "";
  const char *trackLivery = nullptr;
  if (trackDatabase.GetTrackName(trackName, sizeof trackName) == 0 && trackName[0])
    trackLivery = entry.trackLiveries.Find(trackName);
  char cleanSkin[SKIN_NAME_SIZE] = "";
  if (skinName && *skinName && !CleanSkinName(skinName, cleanSkin, sizeof cleanSkin)) cleanSkin[0] = 0;
  char cleanTrack[SKIN_NAME_SIZE] = "", cleanPitcrew[SKIN_NAME_SIZE] = "";
  if (trackLivery && *trackLivery && !CleanSkinName(trackLivery, cleanTrack, sizeof cleanTrack)) cleanTrack[0] = 0;
  if (!entry.pitcrewLivery.IsEmpty() && !CleanSkinName(entry.pitcrewLivery.Get(), cleanPitcrew, sizeof cleanPitcrew))
    cleanPitcrew[0] = 0;
  char fallback[300];
  // A folder path without a file name; it fills the candidate places that have no base, so the
  // three pointers below are never null.
  SafeFormat(fallback, sizeof fallback, "%s..\\", folder);

  // 4.
  const CarMaterialName *names = GetCarMaterialTable();
  for (int k = 0; k < CAR_MATERIAL_COUNT; ++k) {
    // Listed by preference, and just the first three are tried: a driver material (k = 58) with a
    // skin, a track livery and a driver base has the default in fourth place, so after those three
    // its current texture comes next.
    const char *bases[5];
    int count = 0;
    if (cleanSkin[0]) bases[count++] = cleanSkin;
    if (cleanTrack[0]) bases[count++] = cleanTrack;
    if (k >= 77 && cleanPitcrew[0]) bases[count++] = cleanPitcrew;
    if (k >= 58 && k <= 61 && entry.driver[0]) bases[count++] = entry.driver;
    if (haveDefault) bases[count++] = defaultBase;
    char textures[3][320];
    const char *tex[3];
    for (int c = 0; c < 3; ++c) {
      tex[c] = fallback;
      if (c < count && TextureName(folder, bases[c], names[k].suffix, textures[c], sizeof textures[c])) tex[c] = textures[c];
    }
    char material[MATERIAL_NAME_SIZE];
    if (!SafeFormat(material, sizeof material, "%s%s", names[k].name, materialSuffix ? materialSuffix : "")) continue;
    const int used = ApplyMaterialTextures(material, 0, tex[0], tex[1], tex[2], scene);
    // 5.
    if (k == 0 && usedSkinOut && used >= 0 && used < 3 && used < count) usedSkinOut->Assign(GetFileNamePart(bases[used]));
  }
  // 6.
  load.CloseAll();
  return true;
}

}  // namespace ktrn
