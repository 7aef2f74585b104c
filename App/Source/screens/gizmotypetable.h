// The application's gizmo type names and what each creates: the fixed table that the factory of
// the application GUI manager searches by name (without regard to case).
#pragma once
#include <cstdint>

namespace ktrn {

class Gizmo;

enum { GIZMO_TYPE_COUNT = 874, GIZMO_TYPE_LAST = 873 };

enum GizmoTypeKind {
  GIZMO_TYPE_UNUSED = 0,  // an index no name carries
  GIZMO_TYPE_NEW = 1,     // each request makes a fresh gizmo
  GIZMO_TYPE_UNIQUE = 2,  // made at most once per manager, then answered from its cache
  GIZMO_TYPE_NONE = 3,    // the name is known but creates nothing
};

struct GizmoTypeEntry {
  const char *name;       // null for an unused index
  uint8_t kind;           // GizmoTypeKind
  const char *className;  // "" where the type has no class
  uint8_t argCount;       // how many of the int arguments the class takes
  int16_t args[3];
  float floatArg;  // the one class taking a float has it here (0 elsewhere)
};

extern const GizmoTypeEntry gizmoTypeTable[GIZMO_TYPE_COUNT];

// The type index of a name (ASCII letters compared without regard to case), -1 for a null,
// empty or unknown name.
int FindGizmoType(const char *name);

// Makes the class of a "new" or "unique" entry with its arguments; null where the class is not
// built yet or the entry has none. The reader of the menu sets the manager link afterwards.
Gizmo *ConstructGizmoType(int index);
// Whether ConstructGizmoType can make the entry's class.
bool IsGizmoTypeBuilt(int index);

}  // namespace ktrn
