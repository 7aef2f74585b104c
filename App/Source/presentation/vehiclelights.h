// The lamps of one car piece: headlight, brake light and rain light are animated materials whose
// frame 1 shows the lamp lit and frame 0 unlit. A car's graphics keep five sets, each bound to one
// of the pieces that carry lamps, and switch them from the car's state.
#pragma once

struct Material;
struct Instance;

namespace ktrn {

enum { LIGHT_HEAD = 0, LIGHT_BRAKE = 1, LIGHT_RAIN = 2 };

// What a set of lamps hangs on: the piece's instance and whether its lamps may light (a piece
// that came off the car stays dark).
struct LightOwner {
  Instance *instance;
  const unsigned char *enabled;  // null: always enabled
};

class VehicleLights {
public:
  LightOwner owner;
  Material *headlight, *brakeLight, *rainLight;
  int kind;  // 0, 1 and 4: headlight only; 2 and 3: all three

  VehicleLights();
  // Finds the lamps of the kind on the owner's car; none without an instance.
  void Init(int slot, const LightOwner &owner, int kind);
  // The material of a lamp for this car: "NAME_MANUFACTURER" renamed to
  // "NAME_MANUFACTURER_%03d" when it is still shared, else the already numbered one.
  static Material *FindTexture(int slot, const char *name);
  // Lights (frame 1) or darkens (frame 0) lamp 0 headlight, 1 brake light, else rain light.
  void Switch(bool on, int light);
};

}  // namespace ktrn
