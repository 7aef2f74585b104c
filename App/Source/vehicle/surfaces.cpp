/*
 * Loads the track's surface kinds from a text file and finds the surface that a material name or a
 * record address belongs to. ReadFile sends a TecReader over the file twice: the first pass
 * gathers the variables and counts, the second fills an array sized from those counts and hands
 * the effect lines to the extras. A name takes the first surface with a fitting prefix, so file
 * order matters. A read leaves the materials' surface pointers null until BindSurfacesToMaterials
 * runs again. FindGridSurface and ApplyRaceTuning can both set the AI grip values, and the later
 * write wins.
 */
#include "vehicle/surfaces.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/keyreader.h"
#include "engine/scene/material.h"
#include "engine/vecmath.h"
#include "gamesetup/trackdatabase.h"
#include "race/aidatabase.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "vehicle/htree.h"

namespace ktrn {

// ---------------------------------------------------------------------------------------------
// Surface records

SurfaceEffect::SurfaceEffect()
    : unused(-1),
      dryGrip(0.0f),
      wetGrip(0.0f),
      resistance(0.0f),
      bumpAmplitude(0.0f),
      bumpWaveNumber(62.83185f),  // a wavelength of 0.1 m
      spring(0.0f),
      damper(0.0f),
      collisionFriction(0.0f),
      sparks(0),
      scraping(0),
      wallSkids(0),
      legal(0),
      sink(0.0),
      reactionLines(0) {
  sounds[0] = sounds[1] = sounds[2] = -1;
}

// Works in a scratch copy that only ever shrinks, so one buffer of the text's length plus the
// terminator is enough. Null text gives an empty list, which matches no material.
bool SurfaceEffect::SetMaterials(const char *text) {
  const size_t n = text ? strlen(text) : 0;
  std::vector<char> clean(n + 1);
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    clean[out++] = (char)toupper((unsigned char)c);
  }
  clean[out] = 0;
  // Empty entries go: an empty prefix would claim every material name.
  size_t kept = 0;
  // Compacts in place: kept never runs ahead of i, so no unread character is overwritten.
  for (size_t i = 0; i < out; ++i) {
    if (clean[i] == ',' && (kept == 0 || clean[kept - 1] == ',' || i + 1 == out)) continue;
    clean[kept++] = clean[i];
  }
  // The loop can still leave one comma at the end: in "A,," the first is kept because it is not
  // the last character and the second is dropped as a repeat, which leaves "A,".
  if (kept > 0 && clean[kept - 1] == ',') --kept;
  clean[kept] = 0;
  bool whole = true;
  if (kept > (size_t)kMaxMaterials) {
    // Whole prefixes only: a cut prefix would match names it was never meant for.
    size_t end = 0;
    // Looks for the last comma at index 0 to 255. One at 255 counts too, since the 255 characters
    // before it are then whole prefixes. Without a comma end stays 0 and the list becomes empty.
    for (size_t i = 0; i <= (size_t)kMaxMaterials; ++i)
      if (clean[i] == ',') end = i;
    clean[end] = 0;
    whole = false;
  }
  materials.Assign(clean.data());
  return whole;
}

// Case-sensitive, so the caller must pass upper case. A name shorter than a prefix does not match
// it, because strncmp meets the name's terminator first.
bool SurfaceEffect::MatchesMaterial(const char *upperName) const {
  const char *p = materials.Get();
  while (*p) {
    const char *end = strchr(p, ',');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len > 0 && strncmp(upperName, p, len) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The table

SurfaceTable::SurfaceTable(SurfaceFileExtras *effects)
    : surfaceCount(0),
      surfaces(nullptr),
      gridSurface(nullptr),
      generation(0),
      AIDryGrip(1.0f),
      AIWetGrip(0.8f),
      AITireWear(1.0f),
      AIFuelMult(1.0f),
      PlayerTireWear(1.0f),
      PlayerFuelMult(1.0f),
      checksum(-1),
      variables(nullptr),
      extras(effects) {}

// The table owns its variables and surfaces; the extras are borrowed and not deleted here.
SurfaceTable::~SurfaceTable() {
  FreeVariables();
  delete[] surfaces;
}

void SurfaceTable::ComputeChecksum(const char *path) {
  uint32_t sum = 0;
  FileChecksum(path, TEC_CHECKSUM_MODULUS_SEED, TEC_CHECKSUM_WEIGHT_SEED, &sum);
  checksum = (int32_t)sum;
}

void SurfaceTable::AddMessage(const char *text) {
  // The text goes through "%s" because it can hold words from the file, and a percent sign in them
  // must not act as a format.
  TRACE(1, "%s", text);
  messages.AppendCopy(text);
}

bool SurfaceTable::FormatTecPath(char *buffer, size_t size) {
  if (!buffer || size == 0) return false;
  if (SafeFormat(buffer, size, "%s%sspecialfx.tec", config.seasonDir.Get(), config.tracksDir.Get())) return true;
  buffer[0] = 0;  // a cut path could name another file
  return false;
}

int SurfaceTable::FindSurfaceIndex(const char *name) const {
  if (!name) return -1;
  char upper[64];
  SafeCopy(upper, name, sizeof upper - 1);
  for (char *p = upper; *p; ++p) *p = (char)toupper((unsigned char)*p);
  // The first match wins, not the longest: a prefix "ROAD" in surface 0 hides "ROADWET" in surface
  // 3, so the special kinds have to come first in the file.
  for (int i = 0; i < surfaceCount; ++i)
    if (surfaces[i].MatchesMaterial(upper)) return i;
  return -1;
}

SurfaceEffect *SurfaceTable::GetSurface(int index) const {
  return index >= 0 && index < surfaceCount ? &surfaces[index] : nullptr;
}

int SurfaceTable::IndexOfSurface(const SurfaceEffect *surface) const {
  // Asked for every wheel's surface in the frame: by address, not by a search of the table.
  const uintptr_t at = reinterpret_cast<uintptr_t>(surface), first = reinterpret_cast<uintptr_t>(surfaces);
  // The test against the start comes before the subtraction, which is unsigned and would wrap to a
  // huge offset for a lower address.
  if (!surface || surfaceCount <= 0 || at < first) return -1;
  const uintptr_t offset = at - first;
  // An address inside a record is refused, not rounded down to that record.
  if (offset % sizeof(SurfaceEffect) != 0) return -1;
  const uintptr_t index = offset / sizeof(SurfaceEffect);
  return index < (uintptr_t)surfaceCount ? int(index) : -1;
}

void SurfaceTable::ApplyRaceTuning(const char *raceName) {
  // Only wear and fuel go back to 1.0. The two grip values keep what they had, for example from
  // FindGridSurface, unless the race has its own.
  AITireWear = AIFuelMult = PlayerTireWear = PlayerFuelMult = 1.0f;
  if (!raceName || !*raceName) return;
  struct Key {
    const char *name;
    float *value;
  };
  const Key keys[] = {{"AIDryGrip", &AIDryGrip},           {"AIWetGrip", &AIWetGrip},
                      {"AITireWear", &AITireWear},         {"AIFuelMult", &AIFuelMult},
                      {"PlayerTireWear", &PlayerTireWear}, {"PlayerFuelMult", &PlayerFuelMult}};
  for (const Key &k : keys) {
    char value[32];
    float f;
    // A value that is not found or does not begin with a number leaves its setting as it is.
    if (trackDatabase.GetRaceValue(value, sizeof value, k.name, raceName) == 0 && sscanf(value, "%f", &f) == 1)
      *k.value = f;
  }
}

void SurfaceTable::FreeVariables() {
  while (variables) {
    TrackVariable *next = variables->next;
    delete variables;
    variables = next;
  }
}

void SurfaceTable::FreeSurfaces() {
  // The materials point into the table: they must not keep pointers into freed memory.
  SurfaceEffect *table = surfaces;
  // The table is emptied before the binding and the memory freed after it: every lookup then
  // yields null, and no material is left pointing at a deleted record.
  surfaces = nullptr;
  surfaceCount = 0;
  BindSurfacesToMaterials();  // with an empty table every slot becomes null
  delete[] table;
  ++generation;
}

// ---------------------------------------------------------------------------------------------
// Reading "specialfx.tec"

namespace {

enum TecSection { TEC_SECTION_NONE, TEC_SECTION_TRACKVARS, TEC_SECTION_FEEDBACK, TEC_SECTION_LOOSE, TEC_SECTION_LENSFLARE };
// An EMPTY line closes the current section; a SKIP line, which is a comment or an overlong line,
// is passed over and leaves the section open.
enum TecLine { TEC_LINE_END, TEC_LINE_EMPTY, TEC_LINE_SKIP, TEC_LINE_DATA };

// The sound identifiers of the SOUND sets.
struct SurfaceSoundSet {
  const char *name;
  int32_t ids[3];
};
const SurfaceSoundSet kSurfaceSoundSets[] = {
    {"DRY", {18, 35, 41}},       {"WET", {19, 36, 41}},        {"DIRT", {21, 38, 46}},
    {"GRASS", {20, 37, 46}},     {"GRAVEL", {22, 39, 46}},     {"RUMBLE", {23, 35, 41}},
    {"TIREWALL", {46, 46, 46}},  {"SOLIDWALL", {41, 41, 41}},  {"GUARDRAIL", {41, 41, 41}},
};

const double kSurfaceTwoPi = 6.283185307179586;

// One read of the file: the line classes, the sections, the variable list and the values.
class TecReader {
public:
  SurfaceTable &table;
  // Both texts are borrowed and must outlive the reader. The race name is never null, only empty,
  // so the code may test its first character directly.
  const char *path;
  const char *raceName;
  DataFile file;
  KeyReader kr;
  // 1 or 2; overlong lines are reported in pass 1 only, or each would be reported twice.
  int pass;

  TecReader(SurfaceTable &owner, const char *filePath, const char *race)
      : table(owner), path(filePath), raceName(race ? race : ""), pass(1) {}

  int NextLine() {
    for (;;) {
      const int got = kr.ReadLine(file);
      if (got == 0) return TEC_LINE_END;
      if (got < 0) {
        if (pass == 1) Note("A line of %s is longer than %d characters and was skipped", path, KeyReader::kMaxLine);
        return TEC_LINE_SKIP;
      }
      switch (kr.ParseLine()) {
        case KEYLINE_EMPTY:
        case KEYLINE_NO_TOKEN:
          return TEC_LINE_EMPTY;
        case KEYLINE_COMMENT:
          return TEC_LINE_SKIP;
        default:
          return TEC_LINE_DATA;
      }
    }
  }

  // The heading may stand anywhere in the line and in any case. The callers ask only outside a
  // section, so a heading that follows without an empty line is read as data of the section before
  // it.
  int SectionOf() const {
    if (FindTextNoCase(kr.line, "[TRACKVARS]")) return TEC_SECTION_TRACKVARS;
    if (FindTextNoCase(kr.line, "[FEEDBACK]")) return TEC_SECTION_FEEDBACK;
    if (FindTextNoCase(kr.line, "[LOOSE]")) return TEC_SECTION_LOOSE;
    if (FindTextNoCase(kr.line, "[LENSFLARE]")) return TEC_SECTION_LENSFLARE;
    return TEC_SECTION_NONE;
  }

  // The format must take a string and then an int, in that order.
  void Note(const char *format, const char *a, int b) {
    char text[512];
    snprintf(text, sizeof text, format, a, b);
    Forward(text);
  }
  void Forward(const char *text);

  // NAME=value of "[TRACKVARS]"; a track's database entry may replace the value.
  void ReadVariable() {
    const char *line = kr.line;
    const char *eq = strchr(line, '=');
    // The limit on the whole line also guards the name: at most 31 characters including the equals
    // sign leave at most 30 for the name, which fits its 32 bytes with the terminator.
    if (strlen(line) >= 32 || !eq) return;
    TrackVariable *v = new TrackVariable;
    size_t n = (size_t)(eq - line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    memcpy(v->name, line, n);
    v->name[n] = 0;
    v->value = -1.0f;
    float f;
    if (sscanf(eq + 1, "%f", &f) == 1) v->value = f;
    char value[32];
    if (*raceName && trackDatabase.GetRaceValue(value, sizeof value, v->name, raceName) == 0 &&
        sscanf(value, "%f", &f) == 1)
      v->value = f;
    // New variables go to the front, so when a name is defined twice FindVariable returns the
    // later definition.
    v->next = table.variables;
    table.variables = v;
  }

  const TrackVariable *FindVariable(const char *name) const {
    for (const TrackVariable *v = table.variables; v; v = v->next)
      if (CompareNoCase(v->name, name) == 0) return v;
    return nullptr;
  }

  // A surface value: a number, a number in parentheses or a track variable's name.
  bool ReadValue(const char *key, double *out) {
    // False leaves the output untouched, so a missing key or a bad value keeps the surface's
    // earlier value.
    if (!kr.FindKey(key)) return false;
    const char *t = kr.token;
    double d;
    if (isdigit((unsigned char)t[0]) || t[0] == '-' || t[0] == '.') {
      if (sscanf(t, "%lf", &d) != 1) return false;
    } else if (t[0] == '(') {
      if (sscanf(t, "(%lf)", &d) != 1) return false;
    } else {
      // All variables were read in the first pass, so a surface may name one whose section stands
      // further down the file.
      const TrackVariable *v = FindVariable(t);
      if (!v) {
        char text[512];
        snprintf(text, sizeof text,
                 "Could not find track variable \"%s\" referenced with keyword \"%s\" in terrain.ini", t, key);
        Forward(text);
        return false;
      }
      d = v->value;
    }
    *out = d;
    return true;
  }
  bool ReadFloat(const char *key, float *out) {
    double d;
    if (!ReadValue(key, &d)) return false;
    *out = (float)d;
    return true;
  }
  void ReadFlag(const char *key, uint8_t *out) {
    bool b;
    if (kr.GetBools(key, &b)) *out = b ? 1 : 0;
  }

  // The race takes part unless an INCLUDETRACKS text lacks its name or an EXCLUDETRACKS text
  // holds it; an empty name occurs in no text.
  void TestTracks(bool *included) {
    // The flag is only ever cleared here. With several lines the race must pass each one, and a
    // later line cannot bring the section back.
    char text[KeyReader::kBufferSize];
    if (kr.GetNames("INCLUDETRACKS", text, sizeof text, nullptr, 0) &&
        !(*raceName && FindTextNoCase(text, raceName)))
      *included = false;
    if (kr.GetNames("EXCLUDETRACKS", text, sizeof text, nullptr, 0) && *raceName && FindTextNoCase(text, raceName))
      *included = false;
  }

  void ReadSurfaceKeys(SurfaceEffect &s) {
    char name[KeyReader::kBufferSize];
    if (kr.GetNames("LEGAL", name, sizeof name, nullptr, 0) && CompareNoCase(name, "TRUE") == 0) s.legal = 1;
    float f;
    // DRY sets both grips and WET is a loss taken from the dry one: DRY 1.0 and WET 0.2 give a wet
    // grip of 0.8. DRY has to come first, since a later DRY line overwrites the wet grip again.
    if (ReadFloat("DRY", &f)) s.dryGrip = s.wetGrip = f;
    if (ReadFloat("WET", &f)) s.wetGrip = s.dryGrip - f;
    ReadFloat("RESISTANCE", &s.resistance);
    if (ReadFloat("BUMPAMP", &f)) s.bumpAmplitude = f * 0.25f;
    if (ReadFloat("BUMPWAVELEN", &f)) {
      // Keeps the divisor above zero and caps the wave number at 2 pi / 0.4, about 15.7. The
      // constructor's shorter default wavelength therefore stays only where the key is absent.
      if (f < 0.4f) f = 0.4f;
      s.bumpWaveNumber = (float)(kSurfaceTwoPi / f);
    }
    ReadFloat("SPRING", &s.spring);
    ReadFloat("DAMPER", &s.damper);
    ReadFloat("COLLFRICT", &s.collisionFriction);
    ReadFlag("SPARKS", &s.sparks);
    ReadFlag("SCRAPING", &s.scraping);
    ReadFlag("WALLSKIDS", &s.wallSkids);
    double d;
    if (ReadValue("SINK", &d)) s.sink = d;
    if (kr.GetNames("SOUND", name, sizeof name, nullptr, 0)) {
      // Set names are compared exactly, in upper case; an unknown name leaves the sounds
      // unchanged.
      for (const SurfaceSoundSet &set : kSurfaceSoundSets)
        if (strcmp(name, set.name) == 0) memcpy(s.sounds, set.ids, sizeof s.sounds);
    }
    if (kr.GetString("MATERIALS", name, sizeof name) && !s.SetMaterials(name)) {
      char text[512];
      snprintf(text, sizeof text, "A MATERIALS list of %s is longer than %d characters; its last prefixes were dropped",
               path, SurfaceEffect::kMaxMaterials);
      Forward(text);
    }
  }

  bool Read();
  void AddReaction(int surfaceIndex) {
    if (table.extras) table.extras->SurfaceFileReaction(table, path, surfaceIndex, kr);
  }
};

void TecReader::Forward(const char *text) {
  table.AddMessage(text);
}

bool TecReader::Read() {
  // First pass: the variables, which "[FEEDBACK]" sections take part, how many REACTION lines.
  std::vector<uint8_t> includeFlags;
  // Parallel to includeFlags, with one entry for every "[FEEDBACK]" section, left-out ones too, so
  // that the second pass can find its entry by counting sections.
  std::vector<int> sectionReactions;
  int surfaces = 0, reactions = 0;
  int section = TEC_SECTION_NONE;
  bool included = true;
  int sectionLines = 0;
  // Settles a section only at its end, because a track line that excludes it may follow REACTION
  // lines already counted. Those count towards the total only if the section stays included.
  auto endSection = [&]() {
    if (section == TEC_SECTION_FEEDBACK) {
      if (included && surfaces >= SurfaceTable::kMaxSurfaces) {
        Note("%s holds more than %d surfaces; the rest are left out", path, SurfaceTable::kMaxSurfaces);
        included = false;
      }
      includeFlags.push_back(included ? 1 : 0);
      sectionReactions.push_back(sectionLines);
      if (included) {
        ++surfaces;
        reactions += sectionLines;
      }
    } else if (section == TEC_SECTION_LOOSE) {
      reactions += sectionLines;
    }
    section = TEC_SECTION_NONE;
  };
  for (int kind; (kind = NextLine()) != TEC_LINE_END;) {
    if (section == TEC_SECTION_NONE) {
      if (kind != TEC_LINE_DATA) continue;
      section = SectionOf();
      included = true;
      sectionLines = 0;
      continue;
    }
    if (kind == TEC_LINE_EMPTY) {
      endSection();
      continue;
    }
    if (kind != TEC_LINE_DATA) continue;
    if (section == TEC_SECTION_TRACKVARS) {
      ReadVariable();
    } else if (section == TEC_SECTION_FEEDBACK) {
      TestTracks(&included);
      if (kr.FindKey("REACTION")) ++sectionLines;
    } else if (section == TEC_SECTION_LOOSE) {
      if (kr.FindKey("REACTION")) ++sectionLines;
    }
  }
  // The last section may run to the end of the file without an empty line to close it.
  endSection();

  // The old table lives until the first pass is done, as only then is the new size known.
  table.FreeSurfaces();
  table.surfaces = surfaces ? new SurfaceEffect[surfaces] : nullptr;
  table.surfaceCount = surfaces;
  ++table.generation;
  if (table.extras) table.extras->BeginSurfaceFile(reactions);

  // Second pass: the surface keys, and the effects' lines for the extras.
  pass = 2;
  // The second pass must split the sections exactly as the first did, since the flags and counts
  // are matched by position.
  file.Rewind();
  section = TEC_SECTION_NONE;
  size_t feedback = 0;
  int next = 0;
  int current = -1;
  for (int kind; (kind = NextLine()) != TEC_LINE_END;) {
    if (section == TEC_SECTION_NONE) {
      if (kind != TEC_LINE_DATA) continue;
      section = SectionOf();
      current = -1;
      if (section == TEC_SECTION_FEEDBACK && feedback < includeFlags.size()) {
        // The index advances for included sections only: flags 1, 0, 1 give surfaces 0 and 1, and
        // the middle section's lines are ignored because current stays -1.
        if (includeFlags[feedback] && next < surfaces) {
          current = next++;
          table.surfaces[current].reactionLines = sectionReactions[feedback];
        }
        ++feedback;
      }
      continue;
    }
    if (kind == TEC_LINE_EMPTY) {
      section = TEC_SECTION_NONE;
      continue;
    }
    if (kind != TEC_LINE_DATA) continue;
    if (section == TEC_SECTION_FEEDBACK && current >= 0) {
      if (kr.FindKey("REACTION")) AddReaction(current);
      ReadSurfaceKeys(table.surfaces[current]);
    } else if (section == TEC_SECTION_LOOSE) {
      // A REACTION line here reaches the extras twice, first as a reaction without a surface and
      // then as a loose line.
      if (kr.FindKey("REACTION")) AddReaction(-1);
      if (table.extras) table.extras->SurfaceFileLooseLine(kr);
    } else if (section == TEC_SECTION_LENSFLARE) {
      if (table.extras) table.extras->SurfaceFileLensFlareLine(kr);
    }
  }
  file.Close();
  if (table.extras) table.extras->EndSurfaceFile();
  return true;
}

}  // namespace

bool SurfaceTable::ReadFile(const char *path, const char *raceName) {
  messages.Clear();
  if (!path || !*path) return false;
  TecReader reader(*this, path, raceName);
  // Opened before anything of the old table or its variables is freed, so a file that cannot be
  // opened leaves both in place.
  if (!reader.file.OpenRead(path, 1)) return false;
  FreeVariables();
  return reader.Read();
}

void SurfaceTable::BindSurfacesToMaterials() {
  // The engine keeps an opaque pointer in a material's slot 0 for the application: here the
  // surface its name matches, which the contact code reads back.
  for (PtrListNode *n = materials.list.head; n; n = n->next) {
    Material *m = static_cast<Material *>(n->item);
    // A name without a match gives index -1, for which GetSurface returns null, so a pointer from
    // an earlier binding is cleared as well.
    m->SetStageSurface(reinterpret_cast<Surface *>(GetSurface(FindSurfaceIndex(m->name))), 0);
  }
}

void SurfaceTable::FindGridSurface() {
  Vector3 position, orientation;
  // Needs the height tree and the grid spots to be loaded. On each early return the earlier grid
  // surface and grips stay as they were.
  if (hTree.leafCount <= 0 || !aiDatabase.GetGridSpot(0, position, orientation)) return;
  HTreeQuery q;
  q.x = position.x, q.y = position.y, q.z = position.z;
  q.maxAbove = 10.0;
  q.best = 1e37;
  q.height = 0.0;
  q.leaf = nullptr;
  const HTreeLeaf *leaf = hTree.FindSurface(q);
  if (!leaf || !leaf->surface) return;
  // Points at the leaf's record without owning it, so this has to run again after the table is
  // replaced.
  gridSurface = leaf->surface;
  // Both are grip levels, as the AI blends them by the track's wetness.
  AIDryGrip = gridSurface->dryGrip;
  AIWetGrip = gridSurface->wetGrip;
}

}  // namespace ktrn
