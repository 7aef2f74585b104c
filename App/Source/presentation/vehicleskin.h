// A car's paint scheme ("skin"): the 81 materials a car may wear its livery on, each with the
// texture suffix its files carry, the renaming that gives every car its own copy of them, and
// the loader that fits each one with the first livery texture that loads.
#pragma once
#include <cstddef>

struct Scene;
struct DynString;

namespace ktrn {

struct VehicleEntry;

enum { CAR_MATERIAL_COUNT = 81, CAR_MATERIAL_NAME_SIZE = 32, SKIN_MAS_FILES = 10, SKIN_NAME_SIZE = 64 };

struct CarMaterialName {
  char name[CAR_MATERIAL_NAME_SIZE];
  const char *suffix;  // joined to a livery base to name the material's texture
};

// The table, built once: body 1 and 2 in seven codes and three variants, the windows, the body's
// distant meshes, the driver, the cockpit and the pit crew.
const CarMaterialName *GetCarMaterialTable();

// Every table material that is loaded is renamed "%s_%03d" (upper-cased) with the slot index.
void RenameCarMaterials(int slotIndex);

// A skin or livery name as a file title: the text after its last separator. False (with a
// level-1 trace) for a name holding "..", ":", nothing after its last separator, or one longer
// than a file title; the caller then uses the car's default livery.
bool CleanSkinName(const char *name, char *out, size_t size);

// Gives stage `stage` of the named material the first of tex0, tex1, tex2 (then its current
// texture) that loads; the index used (0..3), or -1 without a material or when none loads
// (traced outside the Run phase).
int ApplyMaterialTextures(const char *materialName, int stage, const char *tex0, const char *tex1, const char *tex2,
                          Scene *scene);

// Fits the car's 81 materials (each looked up as its table name plus materialSuffix) with the
// livery textures: candidates skinName, the track's livery, the pit crew's or the driver's
// livery, then "Number_Manufacturer". The livery material 0 took goes to usedSkinOut. Every
// archive and search path it opens is gone again when it returns. False when the car's
// graphics description cannot be read.
bool ApplyVehicleSkin(const VehicleEntry &entry, const char *skinName, DynString *usedSkinOut,
                      const char *materialSuffix, Scene *scene);

}  // namespace ktrn
