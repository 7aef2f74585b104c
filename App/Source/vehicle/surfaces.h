// The track's surface kinds as the cars feel them. One text file, "specialfx.tec", describes for
// every surface kind its grip, bumps, resistance, sounds and legality, which the physics, the AI
// and the height tree read from the table here. The same file also holds the particle effects:
// its reader hands those lines to whoever draws them (the effects manager), which keeps what it
// builds from them by surface index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"

class KeyReader;

namespace ktrn {

// One track surface kind: a "[FEEDBACK]" section of "specialfx.tec".
struct SurfaceEffect {
  static constexpr int kMaxMaterials = 255;  // characters of the materials list
  static constexpr int kMaxReactions = 8;    // REACTION lines of a section that take effect

  DynString materials;      // material-name prefixes, "A,B,C": upper case, no blanks, no empty entries
  int32_t unused;           // -1
  float dryGrip;
  float wetGrip;
  float resistance;         // rolling resistance
  float bumpAmplitude;      // the file's value x 0.25
  float bumpWaveNumber;     // 2 pi / wavelength
  float spring;
  float damper;
  float collisionFriction;
  uint8_t sparks;
  uint8_t scraping;
  uint8_t wallSkids;
  int32_t sounds[3];        // sound identifiers of the sound manager, -1 for none
  uint8_t legal;            // counts as legal racing surface
  double sink;              // metres the tyres sink in: the ground is that much lower
  int32_t reactionLines;    // REACTION lines of its section

  SurfaceEffect();
  // Stores a MATERIALS text: upper-cased, blanks and empty entries dropped. A list past
  // kMaxMaterials keeps the whole prefixes that fit; false when something was dropped.
  bool SetMaterials(const char *text);
  // True when the upper-case name begins with one of the prefixes.
  bool MatchesMaterial(const char *upperName) const;
};

// A "[TRACKVARS]" value, which surface keys may name in place of a number.
struct TrackVariable {
  char name[32];
  float value;  // -1.0 until set
  TrackVariable *next;
};

// The two fixed mixing parameters of the surface file's checksum, which network peers compare:
// the same in every build that meets others.
enum { TEC_CHECKSUM_MODULUS_SEED = 167, TEC_CHECKSUM_WEIGHT_SEED = 29 };

class SurfaceTable;

// Who takes the lines of the surface file that are not the cars' business: a surface's REACTION
// lines, the "[LOOSE]" section and the "[LENSFLARE]" section. The table calls it during a read.
class SurfaceFileExtras {
public:
  virtual ~SurfaceFileExtras() {}
  // After the first pass, before the second: the REACTION lines of the included and loose
  // sections, which bound what the reactions may build.
  virtual void BeginSurfaceFile(int reactionLines) = 0;
  // A REACTION line of the surface at an index of the new table, or of "[LOOSE]" (-1), in the
  // file at the path.
  virtual void SurfaceFileReaction(SurfaceTable &table, const char *path, int surfaceIndex, KeyReader &line) = 0;
  // Any other data line of "[LOOSE]" or of "[LENSFLARE]".
  virtual void SurfaceFileLooseLine(KeyReader &line) = 0;
  virtual void SurfaceFileLensFlareLine(KeyReader &line) = 0;
  virtual void EndSurfaceFile() = 0;
};

class SurfaceTable {
public:
  static constexpr int kMaxSurfaces = 32767;  // the height tree stores the index in 16 bits

  int32_t surfaceCount;
  SurfaceEffect *surfaces;     // one per included "[FEEDBACK]" section, in file order
  SurfaceEffect *gridSurface;  // under grid spot 0
  // Counts every change of the table's storage (a read, a free), so that whoever keeps
  // something by surface index can tell that it belongs to another table.
  uint32_t generation;
  float AIDryGrip;
  float AIWetGrip;
  float AITireWear;
  float AIFuelMult;
  float PlayerTireWear;
  float PlayerFuelMult;
  int32_t checksum;            // of "specialfx.tec"
  StringList messages;         // every message of the last read, as written to the trace log
  TrackVariable *variables;    // of the last read, newest first; the session's Init frees them
  SurfaceFileExtras *extras;   // the effects' part of the file; null: those lines are skipped

  explicit SurfaceTable(SurfaceFileExtras *effects = nullptr);
  ~SurfaceTable();
  SurfaceTable(const SurfaceTable &) = delete;
  SurfaceTable &operator=(const SurfaceTable &) = delete;

  // Reads a surface file for a race (empty name: no race), replacing the table; the effects'
  // lines go to the extras. False when the file cannot be opened: nothing is changed then.
  bool ReadFile(const char *path, const char *raceName);
  // The file's checksum as the network peers compute it (left as it was when unreadable).
  void ComputeChecksum(const char *path);
  // Index of the first surface one of whose prefixes begins the name (compared over its first
  // 63 characters, in upper case); -1 when none does.
  int FindSurfaceIndex(const char *name) const;
  SurfaceEffect *GetSurface(int index) const;  // null outside the table
  int IndexOfSurface(const SurfaceEffect *surface) const;  // -1 for null or a foreign record
  // Writes the surface file's path (game-data folder, tracks folder, "specialfx.tec") into the
  // buffer. False, with an empty buffer, when it does not fit.
  static bool FormatTecPath(char *buffer, size_t size);
  // Points slot 0 of every material of the engine at the surface its name matches (or null).
  void BindSurfacesToMaterials();
  // The six tuning values: wear and fuel back to 1.0, then the race's own values where it has
  // them in the game database.
  void ApplyRaceTuning(const char *raceName);
  // Under grid spot 0: its surface sets the AI's dry and wet grip.
  void FindGridSurface();
  void FreeSurfaces();  // also clears the materials' pointers into the table
  void FreeVariables();
  // A message of the read: to the trace log and to the list.
  void AddMessage(const char *text);
};

extern SurfaceTable surfaceTable;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
