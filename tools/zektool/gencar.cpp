#include "tools/zektool/gencar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "sound/wavfile.h"
#include "tools/zektool/genstex.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/genui.h"

namespace zekgen {

namespace {

const double kPi = 3.14159265358979323846;
// The material a livery paints (the livery table's first body material) and the picture
// suffix its livery files carry; the body's own paint when no livery is chosen.
const char *const kLiveryMaterial = "WC_TEAM_BODY1_PA";
const char *const kLiverySuffix = "_Body1";
const uint32_t kDefaultPaint = 0xC81E1E;
const char *const kCorner[4] = {"fl", "fr", "rl", "rr"};
const char *const kCornerSection[4] = {"FRONTLEFT", "FRONTRIGHT", "REARLEFT", "REARRIGHT"};
const char *const kTyreInstance[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
const char *const kFeelerKeys[13] = {
    "FeelerFrontLeft",    "FeelerFrontRight",    "FeelerRearLeft",    "FeelerRearRight", "FeelerFront",
    "FeelerRear",         "FeelerRight",         "FeelerLeft",        "FeelerTopFrontLeft",
    "FeelerTopFrontRight", "FeelerTopRearLeft", "FeelerTopRearRight", "FeelerBottom",
};

std::string Text(KeyReader &kr, const char *key) {
  char value[256];
  return kr.GetString(key, value, sizeof value) ? std::string(value) : std::string();
}

std::string N(double v, int decimals = 4) { return Num(v, decimals); }
std::string T2(double a, double b, int d = 4) {
  const double v[2] = {a, b};
  return Tuple(v, 2, d);
}
std::string T3(double a, double b, double c, int d = 4) {
  const double v[3] = {a, b, c};
  return Tuple(v, 3, d);
}
std::string T3(V3 p, int d = 4) { return T3(p.x, p.y, p.z, d); }

void ReadVariantKey(KeyReader &kr, CarVariant &v) {
  float a = 0;
  if (kr.FindKey("File")) v.file = Text(kr, "File");
  if (kr.FindKey("Number")) v.number = Text(kr, "Number");
  if (kr.FindKey("Team")) v.team = Text(kr, "Team");
  if (kr.FindKey("Driver")) v.driver = Text(kr, "Driver");
  if (kr.FindKey("Nationality")) v.nationality = Text(kr, "Nationality");
  if (kr.FindKey("Abbreviation")) v.abbreviation = Text(kr, "Abbreviation");
  if (kr.GetFloats("QualifyingAbility", &a)) v.qualifying = a;
  if (kr.GetFloats("RaceAbility", &a)) v.race = a;
  if (kr.GetFloats("RainAbility", &a)) v.rain = a;
  if (kr.GetFloats("Passing", &a)) v.passing = a;
  if (kr.GetFloats("Crash", &a)) v.crash = a;
  if (kr.GetFloats("Consistency", &a)) v.consistency = a;
  if (kr.GetFloats("TrackAggression", &a)) v.aggression = a;
  if (kr.GetFloats("StartsDry", &a)) v.startsDry = a;
  if (kr.GetFloats("StartsWet", &a)) v.startsWet = a;
  if (kr.GetFloats("Composure", &a)) v.composure = a;
}

}  // namespace

bool ReadCarSpec(const char *path, CarSpec &spec, std::string &error) {
  ParamFile in;
  if (!in.Open(path)) {
    error = std::string("cannot read ") + path;
    return false;
  }
  spec = CarSpec();
  while (in.Next()) {
    KeyReader &kr = in.kr;
    if (in.sectionStart) {
      if (in.section == "VARIANT") spec.variants.emplace_back();
      continue;
    }
    float a = 0, b = 0, c = 0;
    if (in.section == "VARIANT" && !spec.variants.empty()) {
      ReadVariantKey(kr, spec.variants.back());
    } else if (in.section == "SAFETYCAR") {
      ReadVariantKey(kr, spec.safetyCar);
    } else if (in.section == "CAR") {
      if (kr.FindKey("Stem")) spec.stem = Text(kr, "Stem");
      if (kr.FindKey("Classes")) spec.classes = Text(kr, "Classes");
      if (kr.FindKey("Make")) spec.make = Text(kr, "Make");
      if (kr.FindKey("TyreBrand")) spec.tyreBrand = Text(kr, "TyreBrand");
      if (kr.FindKey("Manufacturer")) spec.manufacturer = Text(kr, "Manufacturer");
      if (kr.FindKey("Engine")) spec.engine = Text(kr, "Engine");
      if (kr.GetFloats("Body", &a, &b, &c)) spec.bodyLength = a, spec.bodyWidth = b, spec.bodyHeight = c;
      if (kr.GetFloats("BodyFloor", &a)) spec.bodyFloor = a;
      if (kr.GetFloats("Wheelbase", &a)) spec.wheelbase = a;
      if (kr.GetFloats("Track", &a, &b)) spec.frontTrack = a, spec.rearTrack = b;
      if (kr.GetFloats("TyreRadius", &a, &b)) spec.frontRadius = a, spec.rearRadius = b;
      if (kr.GetFloats("TyreWidth", &a)) spec.tyreWidth = a;
      if (kr.GetFloats("Mass", &a)) spec.mass = a;
      if (kr.GetFloats("Inertia", &a, &b, &c)) spec.inertia[0] = a, spec.inertia[1] = b, spec.inertia[2] = c;
      if (kr.GetFloats("CGHeight", &a)) spec.cgHeight = a;
      if (kr.GetFloats("WheelMass", &a)) spec.wheelMass = a;
      if (kr.GetFloats("SpindleMass", &a)) spec.spindleMass = a;
      if (kr.GetFloats("Eyepoint", &a, &b, &c)) spec.eyepoint[0] = a, spec.eyepoint[1] = b, spec.eyepoint[2] = c;
      if (kr.GetFloats("BrakeTorque", &a, &b)) spec.frontBrake = a, spec.rearBrake = b;
      if (kr.GetFloats("DryGrip", &a, &b)) spec.dryGrip[0] = a, spec.dryGrip[1] = b;
      if (kr.GetFloats("WetGrip", &a, &b)) spec.wetGrip[0] = a, spec.wetGrip[1] = b;
      if (kr.GetFloats("WetTyreDryGrip", &a, &b)) spec.wetTyreDry[0] = a, spec.wetTyreDry[1] = b;
      if (kr.GetFloats("WetTyreWetGrip", &a, &b)) spec.wetTyreWet[0] = a, spec.wetTyreWet[1] = b;
      if (kr.GetFloats("Torque", &a, &b, &c)) spec.torque.push_back({a, b, c});
      if (kr.GetFloats("EngineInertia", &a)) spec.engineInertia = a;
      if (kr.GetFloats("IdleRPM", &a, &b)) spec.idleRpm[0] = a, spec.idleRpm[1] = b;
      if (kr.GetFloats("RevLimit", &a)) spec.revLimit = a;
      if (kr.GetFloats("FuelConsumption", &a)) spec.fuelConsumption = a;
      if (kr.GetFloats("FuelEstimate", &a)) spec.fuelEstimate = a;
      int i = 0, j = 0;
      if (kr.GetInts("Gear", &i, &j)) spec.gears.push_back({i, j});
      if (kr.GetInts("Final", &i, &j)) spec.finals.push_back({i, j});
      if (kr.GetInts("ForwardGears", &i)) spec.forwardGears = i;
      if (kr.GetFloats("BodyDrag", &a)) spec.bodyDrag = a;
      if (kr.GetFloats("WingLift", &a, &b)) spec.frontWingLift = a, spec.rearWingLift = b;
      if (kr.GetFloats("WingDrag", &a, &b)) spec.frontWingDrag = a, spec.rearWingDrag = b;
      if (kr.GetFloats("Fuel", &a, &b)) spec.fuelCapacity = a, spec.fuelStart = b;
    }
  }
  if (spec.variants.empty()) error = std::string(path) + " gives no [Variant]";
  for (const CarVariant &v : spec.variants)
    if (error.empty() && (v.file.empty() || v.number.empty() || v.team.empty() || v.driver.empty()))
      error = std::string(path) + ": every variant needs File, Number, Team and Driver";
  if (error.empty() && (spec.safetyCar.number.empty() || spec.safetyCar.driver.empty()))
    error = std::string(path) + ": the [SafetyCar] needs Number and Driver";
  return error.empty();
}

// -------------------------------------------------------------------------------------------

namespace {

void AddBox(GenMesh &mesh, V3 lo, V3 hi) {
  // Each face has its own four vertices so that its normal is flat.
  const V3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                   {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  const V3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = mesh.AddVertex(c[faces[f][k]], normals[f]);
    mesh.AddQuad(v[0], v[1], v[2], v[3], normals[f]);
  }
}

// A tyre centred on the origin, its axis along x.
void AddTyre(GenMesh &mesh, double radius, double width) {
  const int segments = 16;
  const double h = width / 2;
  std::vector<int> outerL, outerR;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const V3 n{0, std::sin(a), std::cos(a)};
    outerL.push_back(mesh.AddVertex(V3{h, radius * n.y, radius * n.z}, n));
    outerR.push_back(mesh.AddVertex(V3{-h, radius * n.y, radius * n.z}, n));
  }
  for (int i = 0; i < segments; ++i) {
    const int j = (i + 1) % segments;
    const double a = 2 * kPi * (i + 0.5) / segments;
    mesh.AddQuad(outerL[size_t(i)], outerL[size_t(j)], outerR[size_t(j)], outerR[size_t(i)], V3{0, std::sin(a), std::cos(a)});
  }
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? h : -h;
    const V3 n{s == 0 ? 1.0 : -1.0, 0, 0};
    const int centre = mesh.AddVertex(V3{x, 0, 0}, n);
    std::vector<int> rim;
    for (int i = 0; i < segments; ++i) {
      const double a = 2 * kPi * i / segments;
      rim.push_back(mesh.AddVertex(V3{x, radius * std::sin(a), radius * std::cos(a)}, n));
    }
    for (int i = 0; i < segments; ++i) mesh.AddTriangle(centre, rim[size_t(i)], rim[size_t((i + 1) % segments)], n);
  }
}

std::string Upper(std::string s) {
  for (char &c : s) c = char(toupper((unsigned char)c));
  return s;
}

// A thin box on the body's front (face -1) or rear (face +1) face.
void AddLamp(GenMesh &mesh, const CarModel &m, int face, double x0, double x1, double y0, double y1) {
  const double z = face < 0 ? m.bodyMin.z : m.bodyMax.z;
  AddBox(mesh, V3{x0, y0, z - 0.015}, V3{x1, y1, z + 0.015});
}

// A brake disc inside the tyre, its axis along x.
void AddDisc(GenMesh &mesh, double radius) {
  const int segments = 12;
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? 0.02 : -0.02;
    const V3 n{s == 0 ? 1.0 : -1.0, 0, 0};
    const int centre = mesh.AddVertex(V3{x, 0, 0}, n);
    std::vector<int> rim;
    for (int i = 0; i < segments; ++i) {
      const double a = 2 * kPi * i / segments;
      rim.push_back(mesh.AddVertex(V3{x, radius * std::sin(a), radius * std::cos(a)}, n));
    }
    for (int i = 0; i < segments; ++i) mesh.AddTriangle(centre, rim[size_t(i)], rim[size_t((i + 1) % segments)], n);
  }
}

// A box whose every vertex takes the picture by a planar mapping along z: the face towards
// the driver (+z) shows the whole picture the right way up, u growing to the driver's right
// (the car's -x) and v downwards.
void AddMappedBox(GenMesh &mesh, V3 lo, V3 hi) {
  const size_t first = mesh.vertices.size();
  AddBox(mesh, lo, hi);
  for (size_t i = first; i < mesh.vertices.size(); ++i) {
    mesh.us[i] = (hi.x - mesh.vertices[i].x) / (hi.x - lo.x);
    mesh.vs[i] = (hi.y - mesh.vertices[i].y) / (hi.y - lo.y);
  }
}

// The cockpit's pictures: the speedometer's and the tachometer's dials and the digital
// display's face (the textures of the gauge and display meshes, found beside the meshes), the
// needle, the display's lit background and its three fonts, which with copies of the mesh
// textures lie in the car's cockpit archive. Flat colours with a one-pixel border; the needle
// is yellow so that it stands out on the dark dials.
const StexAsset kCockpitGauges[] = {
    {STEX_TEAMS, "SPEEDO_COCKPIT.TGA", STEX_TGA, 0xFF181818, 64, 64},
    {STEX_TEAMS, "TACH_COCKPIT.TGA", STEX_TGA, 0xFF101828, 64, 64},
    {STEX_TEAMS, "MOTECNL.TGA", STEX_TGA, 0xFF102010, 128, 64},
    {STEX_TEAMS, "NEEDLE_01.TGA", STEX_TGA, 0xFFFFE020, 8, 64},
    {STEX_TEAMS, "MOTECL.TGA", STEX_TGA, 0xFF183018, 128, 64},
};
enum { COCKPIT_MESH_TEXTURES = 3 };
// The display's fonts by text size (small, medium, large): bitmap font images, which the font
// reader tells by their content, under the names the display looks for.
const UiAsset kDisplayFonts[] = {
    {"fntcmots.BMP", UI_ASSET_FONT, "DejaVu Sans Mono", 10, 0, 0, 0},
    {"fntcmotm.BMP", UI_ASSET_FONT, "DejaVu Sans Mono", 14, 0, 0, 0},
    {"fntcmotl.BMP", UI_ASSET_FONT, "DejaVu Sans Mono", 22, 0, 0, 0},
};

// The cockpit (a dashboard ahead of and below the eye), the steering wheel, the lamps and the
// brake discs. Lamp materials have two frames, unlit and lit, named by the manufacturer so that
// each car's graphics take their own copy.
void AddPieces(const CarSpec &spec, CarModel &m) {
  const std::string &s = spec.stem;
  const double eyeY = spec.eyepoint[1], eyeZ = spec.eyepoint[2];
  GenMesh dash = NewMesh(s + "_DASH", s + "_DASH");
  AddBox(dash, V3{-0.65, eyeY - 0.4, eyeZ - 0.6}, V3{0.65, eyeY - 0.18, eyeZ - 0.42});
  GenMesh wheel = NewMesh(s + "_WHEEL", s + "_WHEEL");
  // Rim and spokes in the wheel's plane (x, y) about its own centre, so that it turns about z.
  AddBox(wheel, V3{-0.17, 0.1, -0.015}, V3{0.17, 0.14, 0.015});
  AddBox(wheel, V3{-0.17, -0.14, -0.015}, V3{0.17, -0.1, 0.015});
  AddBox(wheel, V3{-0.17, -0.1, -0.015}, V3{-0.13, 0.1, 0.015});
  AddBox(wheel, V3{0.13, -0.1, -0.015}, V3{0.17, 0.1, 0.015});
  AddBox(wheel, V3{-0.13, -0.02, -0.01}, V3{0.13, 0.02, 0.01});
  // The two dials standing on the dash either side of the wheel, square faces turned to the
  // driver, and the display between them above the wheel's rim: their textures are the ones
  // the cockpit instruments draw the needles and the readouts into.
  GenMesh speedo = NewMesh(s + "_SPEEDO", s + "_SPEEDO"), tach = NewMesh(s + "_TACH", s + "_TACH");
  GenMesh display = NewMesh(s + "_DISPLAY", s + "_DISPLAY");
  speedo.texture = kCockpitGauges[0].file;
  tach.texture = kCockpitGauges[1].file;
  display.texture = kCockpitGauges[2].file;
  speedo.drawnInto = tach.drawnInto = display.drawnInto = true;
  AddMappedBox(speedo, V3{-0.33, eyeY - 0.18, eyeZ - 0.5}, V3{-0.2, eyeY - 0.05, eyeZ - 0.47});
  AddMappedBox(tach, V3{0.2, eyeY - 0.18, eyeZ - 0.5}, V3{0.33, eyeY - 0.05, eyeZ - 0.47});
  AddMappedBox(display, V3{-0.1, eyeY - 0.16, eyeZ - 0.5}, V3{0.1, eyeY - 0.06, eyeZ - 0.47});
  m.meshes.push_back(dash);
  m.meshes.push_back(speedo);
  m.meshes.push_back(tach);
  m.meshes.push_back(display);
  m.meshes.push_back(wheel);
  m.pieces.push_back({"COCKPIT", {dash.name, speedo.name, tach.name, display.name}, V3{0, 0, 0}});
  m.pieces.push_back({"WHEEL", {wheel.name}, V3{0, eyeY - 0.3, eyeZ - 0.35}});
  // The external driver's head, about its own node: where the seated driver's head node stands.
  GenMesh head = NewMesh(s + "_DRIVERHEAD", s + "_DRIVERHEAD");
  AddBox(head, V3{-0.1, 0.0, -0.11}, V3{0.1, 0.24, 0.11});
  m.meshes.push_back(head);
  m.pieces.push_back({"EXTDRIVERHEAD", {head.name}, V3{0, 0.8, -0.07}});

  const std::string maker = Upper(spec.manufacturer);
  struct Lamp {
    const char *kind;  // material stem
    uint32_t unlit, lit;
  };
  const Lamp lamps[3] = {{"HEADLIGHT", 0x505046, 0xFFFFE6}, {"BRAKELIGHT", 0x3C0A0A, 0xFF2814}, {"RAINLIGHT", 0x3C2800, 0xFFB400}};
  std::string lampMesh[3];
  for (int k = 0; k < 3; ++k) {
    const std::string texture = s + "_" + lamps[k].kind;
    m.textures.push_back({texture + "00.BMP", lamps[k].unlit});
    m.textures.push_back({texture + "01.BMP", lamps[k].lit});
  }
  const auto lamp = [&](const std::string &name, int kind, int face, double x0, double x1, double y0, double y1) {
    GenMesh mesh = NewMesh(name, std::string(lamps[kind].kind) + "_" + maker);
    mesh.texture = s + "_" + lamps[kind].kind + ".BMP";
    mesh.frames = 2;
    AddLamp(mesh, m, face, x0, x1, y0, y1);
    m.meshes.push_back(mesh);
    return name;
  };
  const double w = spec.bodyWidth / 2;
  // 0 and 1: the headlights, left (+x) and right.
  m.pieces.push_back({"DEBRIS0", {lamp(s + "_HLL", 0, -1, w - 0.45, w - 0.1, 0.4, 0.55)}, V3{0, 0, 0}});
  m.pieces.push_back({"DEBRIS1", {lamp(s + "_HLR", 0, -1, -w + 0.1, -w + 0.45, 0.4, 0.55)}, V3{0, 0, 0}});
  // 2 and 3: the rear lamp clusters, tail (the headlight material), brake and rain lamps.
  for (int side = 0; side < 2; ++side) {
    const double sx = side == 0 ? 1.0 : -1.0;
    const auto span = [&](double a, double b, double &lo, double &hi) {
      lo = std::min(sx * a, sx * b);
      hi = std::max(sx * a, sx * b);
    };
    double x0, x1, r0, r1;
    span(w - 0.55, w - 0.08, x0, x1);
    span(0.12, 0.3, r0, r1);
    const std::string tag = side == 0 ? "L" : "R";
    m.pieces.push_back({side == 0 ? "DEBRIS2" : "DEBRIS3",
                        {lamp(s + "_TAIL" + tag, 0, 1, x0, x1, 0.36, 0.44), lamp(s + "_BRAKE" + tag, 1, 1, x0, x1, 0.45, 0.7),
                         lamp(s + "_RAIN" + tag, 2, 1, r0, r1, 0.5, 0.7)},
                        V3{0, 0, 0}});
  }
  // 4: the reversing lamp.
  m.pieces.push_back({"DEBRIS4", {lamp(s + "_REVERSE", 0, 1, -0.08, 0.08, 0.3, 0.38)}, V3{0, 0, 0}});

  // A glowing brake disc on each spindle.
  static const char *const kSpindle[4] = {"LFSPINDLE", "RFSPINDLE", "LRSPINDLE", "RRSPINDLE"};
  for (int k = 0; k < 4; ++k) {
    GenMesh disc = NewMesh(s + (k < 2 ? "_FDISC" : "_RDISC"), "DISCGLOW");
    if (k == 0 || k == 2) {
      AddDisc(disc, 0.6 * m.radius[k]);
      m.meshes.push_back(disc);
    }
    m.pieces.push_back({kSpindle[k], {disc.name}, m.wheel[k]});
  }
}

// A whole picture of one colour as a 24-bit BMP of 4 x 4 pixels.
std::vector<unsigned char> FlatBmp(uint32_t colour) {
  const int side = 4, row = side * 3, size = 54 + row * side;
  std::vector<unsigned char> b(size_t(size), 0);
  const auto put = [&](int at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[size_t(at + k)] = (unsigned char)(v >> (8 * k));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, side, 4);
  put(22, side, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, uint32_t(row * side), 4);
  for (int p = 0; p < side * side; ++p) {
    b[size_t(54 + p * 3)] = (unsigned char)(colour & 0xFF);
    b[size_t(54 + p * 3 + 1)] = (unsigned char)(colour >> 8 & 0xFF);
    b[size_t(54 + p * 3 + 2)] = (unsigned char)(colour >> 16 & 0xFF);
  }
  return b;
}

}  // namespace

bool BuildCar(const CarSpec &spec, CarModel &m, std::string &error) {
  m = CarModel();
  if (spec.gears.empty() || spec.finals.empty() || spec.forwardGears < 1 || spec.forwardGears > 7 ||
      spec.forwardGears > int(spec.gears.size())) {
    error = "the gearbox needs 1 to 7 forward gears, each with its own gear pair, and a final drive";
    return false;
  }
  if (spec.variants.empty() || spec.variants.size() > 64) {
    error = "the car needs 1 to 64 variants";
    return false;
  }
  if (spec.torque.size() < 2) {
    error = "the engine needs at least two torque points";
    return false;
  }
  if (!(spec.mass > 0 && spec.inertia[0] > 0 && spec.inertia[1] > 0 && spec.inertia[2] > 0 && spec.engineInertia > 0 &&
        spec.wheelbase > 0 && spec.frontTrack > 0 && spec.rearTrack > 0 && spec.frontRadius > 0 && spec.rearRadius > 0 &&
        spec.fuelEstimate > 0 && spec.fuelEstimate < 1e9)) {
    error = "mass, inertia, engine inertia, wheelbase, tracks, tyre radii and the fuel estimate must be positive";
    return false;
  }
  for (int k = 0; k < 4; ++k) {
    const bool front = k < 2, left = k % 2 == 0;
    const double track = front ? spec.frontTrack : spec.rearTrack;
    m.radius[k] = front ? spec.frontRadius : spec.rearRadius;
    m.wheel[k] = V3{(left ? 0.5 : -0.5) * track, m.radius[k], (front ? -0.5 : 0.5) * spec.wheelbase};
  }
  m.bodyMin = V3{-spec.bodyWidth / 2, spec.bodyFloor, -spec.bodyLength / 2};
  m.bodyMax = V3{spec.bodyWidth / 2, spec.bodyHeight, spec.bodyLength / 2};
  // Corners: the outermost of body and tyre; sides, ends and tops from the body; the bottom
  // under the middle.
  for (int k = 0; k < 4; ++k) {
    const double sx = k % 2 == 0 ? 1.0 : -1.0, sz = k < 2 ? -1.0 : 1.0;
    const double x = std::max(spec.bodyWidth / 2, std::fabs(m.wheel[k].x) + spec.tyreWidth / 2);
    const double z = std::max(spec.bodyLength / 2, std::fabs(m.wheel[k].z) + m.radius[k]);
    m.feeler[k] = V3{sx * x, 0, sz * z};
    m.feeler[8 + k] = V3{sx * spec.bodyWidth / 2, spec.bodyHeight, sz * spec.bodyLength / 4};
  }
  m.feeler[4] = V3{0, 0, m.bodyMin.z};
  m.feeler[5] = V3{0, 0, m.bodyMax.z};
  m.feeler[6] = V3{m.bodyMin.x, 0, 0};
  m.feeler[7] = V3{m.bodyMax.x, 0, 0};
  m.feeler[12] = V3{0, spec.bodyFloor, 0};

  // The body wears the car's livery: its material is the first of the livery materials, white,
  // so that the livery picture alone gives its colour; the red picture is the paint of a car
  // that has no livery of its own.
  GenMesh body = NewMesh(spec.stem + "_BODY", kLiveryMaterial);
  body.texture = spec.stem + "_BODY.BMP";
  m.textures.push_back({body.texture, kDefaultPaint});
  AddBox(body, m.bodyMin, m.bodyMax);
  GenMesh front = NewMesh(spec.stem + "_FTIRE", spec.stem + "_TIRE"), rear = NewMesh(spec.stem + "_RTIRE", spec.stem + "_TIRE");
  AddTyre(front, spec.frontRadius, spec.tyreWidth);
  AddTyre(rear, spec.rearRadius, spec.tyreWidth);
  m.meshes = {body, front, rear};
  AddPieces(spec, m);
  return true;
}

// -------------------------------------------------------------------------------------------
// Texts

std::string CarFilePath(const CarSpec &spec, const CarVariant &v) {
  return "GameData/Teams/ZEK/ZEK Q9/ZEK Cars/" + v.file + "_" + spec.stem + ".car";
}

std::string SafetyCarPath() { return "GameData/Teams/TRACKVEHICLES/SAFETYCAR/SAFETYCAR.CAR"; }

std::string CarFileText(const CarSpec &spec, const CarVariant &v, bool safetyCar) {
  std::string out;
  out += "Number=\"" + v.number + "\"\n";
  out += "Team=\"" + v.team + "\"\n";
  out += "Driver=\"" + v.driver + "\"\n";
  out += "Description=\"" + (safetyCar ? std::string("Safety Car") : spec.make + " #" + v.number) + "\"\n";
  out += "Classes=\"" + (safetyCar ? std::string("SafetyCar NotAI") : spec.classes) + "\"\n";
  for (const char *key : {"SIM_HDVehicle", "HDVehicle", "HeadPhysics", "Graphics", "Sounds"})
    out += std::string(key) + "=\"" + spec.stem + "\"\n";
  out += "Eyepoint=" + T3(spec.eyepoint[0], spec.eyepoint[1], spec.eyepoint[2], 3) + "\n";
  out += "Manufacturer=\"" + spec.manufacturer + "\"\n";
  if (!safetyCar && !spec.engine.empty()) out += "Engine=\"" + spec.engine + "\"\n";
  // A fuel cap on each flank behind the cockpit (x to the left), and how far out of them the
  // fuel men stand: the pit crew serves the car from both sides.
  if (!safetyCar) out += "FuelCapPositionL=(0.85,0.5,0.5)\nFuelCapPositionR=(-0.85,0.5,0.5)\nFuelTechDistance=0.2\n";
  // The driver's body (the character recipes' seated driver, in car coordinates): his wheel's
  // motions, the stick for his right hand and the pedals under his feet.
  out += "SteeringWheelType=1\nLeftSideSteering=1\n";
  out += "ShiftStickPosition=(-0.22,0.4,-0.3)\n";
  out += "ClutchPedalPosition=(0.1,0.12,-0.6)\nBrakePedalPosition=(-0.05,0.12,-0.6)\n";
  out += "AcceleratorPedalPosition=(-0.12,0.12,-0.6)\n";
  // The cockpit's dials (values from 0 to the full scale, the needle swept clockwise from 225
  // to 315 degrees through the bottom, its width and height as fractions of its picture) and
  // its one digital display's readouts (size and alignment, then the spot in the display's
  // 128 x 64 picture).
  out += "SpeedometerRange=(0,300,225,315)\nSpeedometerNeedle=(1.0,0.9)\n";
  out += "TachometerRange=(0,12000,225,315)\nTachometerNeedle=(1.0,0.9)\n";
  out += "DigitalDisplays=1\n";
  out += "Display1SpeedParams=(MEDIUM,LEFT)\nDisplay1SpeedPos=(4,8)\n";
  out += "Display1GearParams=(LARGE,CENTER)\nDisplay1GearPos=(64,4)\n";
  out += "Display1FuelParams=(SMALL,RIGHT)\nDisplay1FuelPos=(124,10)\n";
  out += "Display1LapTimeParams=(SMALL,CENTER)\nDisplay1LapTimePos=(64,44)\n";
  return out;
}

std::string CarHdcText(const CarSpec &spec, const CarModel &m) {
  const std::string &s = spec.stem;
  std::string o;
  o += "// The " + spec.make + ": physics of every variant and of the safety car.\n";
  o += "[GENERAL]\n";
  o += "Rules=0 GarageDisplayFlags=0\n";
  o += "Mass=" + N(spec.mass, 1) + " Inertia=" + T3(spec.inertia[0], spec.inertia[1], spec.inertia[2], 1) + "\n";
  o += "CGHeight=" + N(spec.cgHeight, 3) + " WedgePushrod=0.002 GraphicalOffset=(0.0,0.0,0.0)\n";
  o += "TireBrand=\"" + spec.tyreBrand + "\"\n";
  o += "FrontTireCompoundSetting=0 RearTireCompoundSetting=0\n";
  o += "CGRightRange=(0.45,0.01,11) CGRightSetting=5\n";
  o += "CGRearRange=(0.40,0.01,21) CGRearSetting=15\n";
  o += "WedgeRange=(-4.0,1.0,9) WedgeSetting=4\n";
  Add(o, "FuelRange=(1.0,1.0,%d) FuelSetting=%d\n", int(spec.fuelCapacity), int(spec.fuelStart) - 1);
  o += "FuelTankPos=(0.0,0.25,0.3) FuelTankMotion=(560.0,0.7)\n";
  o += "AIMinPassesPerTick=2 AITorqueStab=(0.6,1.0,0.6)\n";
  o += "DamageFile=" + s + "\n";
  for (int k = 0; k < 13; ++k) o += std::string(kFeelerKeys[k]) + "=" + T3(m.feeler[k], 3) + (k % 3 == 2 || k == 12 ? "\n" : " ");
  o += "\n";
  o += "[FRONTWING]\n";
  o += "FWRange=(0.0,1.0,20) FWSetting=8\n";
  o += "FWDragParams=" + T3(spec.frontWingDrag, 0.004, 0.0) + " FWLiftParams=" + T3(spec.frontWingLift, -0.04, 0.0) + "\n";
  o += "FWRight=(0.05,0.0,0.0) FWDown=(0.0,0.1,0.0) FWCenter=" + T3(0.0, 0.15, m.bodyMin.z + 0.2, 3) + "\n\n";
  o += "[REARWING]\n";
  o += "RWRange=(0.0,1.0,20) RWSetting=10\n";
  o += "RWDragParams=" + T3(spec.rearWingDrag, 0.006, 0.0) + " RWLiftParams=" + T3(spec.rearWingLift, -0.05, 0.0) + "\n";
  o += "RWRight=(0.08,0.0,0.0) RWDown=(0.0,0.2,0.0) RWCenter=" + T3(0.0, spec.bodyHeight, m.bodyMax.z - 0.2, 3) + "\n\n";
  o += "[BODYAERO]\n";
  o += "BodyDragBase=" + N(spec.bodyDrag, 3) + " BodyRight=(0.6,0.0,0.0) BodyDown=(0.0,1.2,0.0) BodyFore=(0.0,-0.4,0.35)\n";
  o += "BodyCenter=(0.0,0.35,0.0) RadiatorDrag=0.01 RadiatorLift=0.005 BrakeDuctDrag=0.004 BrakeDuctLift=0.002\n";
  o += "RadiatorRange=(0.0,1.0,5) RadiatorSetting=2 BrakeDuctRange=(0.0,1.0,4) BrakeDuctSetting=1\n\n";
  o += "[DIFFUSER]\n";
  o += "DiffuserBase=(-0.4,-1.0,0.0) DiffuserCenter=(0.0,0.05,1.0)\n\n";
  o += "[SUSPENSION]\n";
  o += "PhysicalModelFile=" + s + ".SP\n";
  o += "AlignWheels=1 FrontWheelTrack=" + N(spec.frontTrack, 3) + " RearWheelTrack=" + N(spec.rearTrack, 3) +
       " LeftWheelBase=" + N(spec.wheelbase, 3) + " RightWheelBase=" + N(spec.wheelbase, 3) + "\n";
  o += "FrontAntiSwayRate=(20000.0,1.0) RearAntiSwayRate=(15000.0,1.0)\n";
  o += "FrontAntiSwayRange=(0.0,1.0,6) FrontAntiSwaySetting=3 RearAntiSwayRange=(0.0,1.0,6) RearAntiSwaySetting=2\n";
  o += "FrontToeInRange=(-1.0,0.1,21) FrontToeInSetting=10 RearToeInRange=(-0.5,0.1,21) RearToeInSetting=8\n";
  o += "LeftCasterRange=(2.0,0.5,13) LeftCasterSetting=6 RightCasterRange=(2.0,0.5,13) RightCasterSetting=6\n\n";
  o += "[CONTROLS]\n";
  o += "UpshiftAlgorithm=(0.96,0.0) DownshiftAlgorithm=(0.9,0.75,0.6)\n";
  o += "SteerLockRange=(8.0,1.0,10) SteerLockSetting=6 RearBrakeRange=(0.4,0.01,21) RearBrakeSetting=10\n";
  o += "BrakePressureRange=(0.7,0.05,7) BrakePressureSetting=6 HandbrakePressRange=(0.0,0.1,11) HandbrakePressSetting=5\n\n";
  o += "[ENGINE]\n";
  o += "Normal=" + s + " SpeedLimiter=1\n\n";
  o += "[DRIVELINE]\n";
  Add(o, "GearFile=%s WheelDrive=\"REAR\" ForwardGears=%d\n", s.c_str(), spec.forwardGears);
  o += "ClutchInertia=0.06 ClutchTorque=900.0 ClutchWear=0.0 ClutchFriction=15.0 ClutchEngageRate=0.5 BaulkTorque=600.0\n";
  o += "AllowManualOverride=1 SemiAutomatic=1 UpshiftDelay=0.08 UpshiftClutchTime=0.06 UpshiftLiftThrottle=1.2\n";
  o += "DownshiftDelay=0.12 DownshiftClutchTime=0.1 DownshiftBlipThrottle=0.7\n";
  // The pump setting is a fraction of the pump torque (the garage shows it as 0 % to 100 %).
  o += "DiffPumpTorque=20000.0\n";
  o += "DiffPumpRange=(0.0,0.1,11) DiffPumpSetting=5 DiffPowerRange=(0.0,0.05,11) DiffPowerSetting=4\n";
  o += "DiffCoastRange=(0.0,0.05,11) DiffCoastSetting=3 DiffPreloadRange=(0.0,10.0,11) DiffPreloadSetting=2\n";
  o += "FinalDriveSetting=0 ReverseSetting=0";
  for (int g = 1; g <= spec.forwardGears; ++g) Add(o, " Gear%dSetting=%d", g, g - 1);
  o += "\n\n";
  for (int k = 0; k < 4; ++k) {
    const bool front = k < 2, left = k % 2 == 0;
    o += std::string("[") + kCornerSection[k] + "]\n";
    o += "BumpTravel=0.035 ReboundTravel=-0.06 BumpStopSpring=80000.0 BumpStopRisingSpring=1000000.0\n";
    o += "BumpStopDamper=2000.0 BumpStopRisingDamper=100000.0 BumpStage2=0.08 ReboundStage2=-0.08\n";
    o += "FrictionTorque=25.0 BrakeTorque=" + N(front ? spec.frontBrake : spec.rearBrake, 1) +
         " BrakeOptimumTemp=550.0 BrakeFadeRange=300.0 BrakeHeating=0.0009\n";
    o += "BrakeCooling=(0.012,0.0002) BrakeDuctCooling=0.0003 BrakeDiscInertia=0.6 BrakeWearRate=0.00002\n";
    o += std::string("BrakeFailure=(0.018,0.001) SpinInertia=") + (front ? "1.1" : "1.3") + " SpringMult=1.0 DamperMult=1.0\n";
    o += std::string("PushrodSpindle=(0.0,-0.05,0.0) PushrodBody=(") + (left ? "-0.35" : "0.35") + ",0.25,0.0)\n";
    o += std::string("CamberRange=(-4.0,0.1,41) CamberSetting=") + (front ? "15" : "10") +
         " PressureRange=(120.0,1.0,61) PressureSetting=30\n";
    o += "PackerRange=(0.0,0.002,11) PackerSetting=2 RideHeightRange=(0.03,0.002,31) RideHeightSetting=10\n";
    o += "SpringRange=(80000.0,5000.0,21) SpringSetting=10 SlowBumpRange=(2000.0,500.0,11) SlowBumpSetting=5\n";
    o += "FastBumpRange=(1000.0,250.0,11) FastBumpSetting=5 SlowReboundRange=(3000.0,500.0,11) SlowReboundSetting=5\n";
    o += "FastReboundRange=(1500.0,250.0,11) FastReboundSetting=5 BrakeDiscRange=(0.025,0.001,11) BrakeDiscSetting=7\n";
    o += "BrakePadRange=(0.0,1.0,5) BrakePadSetting=2\n\n";
  }
  return o;
}

namespace {

// The engine's (coasting, full-throttle) torque at an engine speed in rpm, between the points
// around it (the points are in rising order of speed; beyond the last, the last).
void TorqueAt(const CarSpec &spec, double rpm, double *coast, double *full) {
  const std::vector<std::vector<double>> &t = spec.torque;
  size_t k = 1;
  while (k + 1 < t.size() && t[k][0] < rpm) ++k;
  const double span = t[k][0] - t[k - 1][0];
  double f = span > 0.0 ? (rpm - t[k - 1][0]) / span : 1.0;
  if (f < 0.0) f = 0.0;
  if (f > 1.0) f = 1.0;
  *coast = t[k - 1][1] + (t[k][1] - t[k - 1][1]) * f;
  *full = t[k - 1][2] + (t[k][2] - t[k - 1][2]) * f;
}

// The idle throttle that holds the engine halfway between its two idle speeds: the car's
// engine management opens the throttle by this much at the lower idle speed and closes it
// towards the upper, so at the middle it opens half of it, which there must balance the
// coasting torque. A smaller one lets the engine die slowly at rest, and the restart after a
// stall drops the gear the driver holds.
double IdleThrottle(const CarSpec &spec) {
  double coast, full;
  TorqueAt(spec, 0.5 * (spec.idleRpm[0] + spec.idleRpm[1]), &coast, &full);
  const double part = full - coast;
  double throttle = part > 0.0 && coast < 0.0 ? -2.0 * coast / part : 0.0;
  throttle = std::ceil(throttle * 100.0) / 100.0;
  return throttle < 1.0 ? throttle : 1.0;
}

}  // namespace

std::string CarEngineText(const CarSpec &spec) {
  std::string o = "// The " + spec.make + "'s engine.\n";
  o += "FuelConsumption=" + Num(spec.fuelConsumption, 7) + " FuelEstimate=" + N(spec.fuelEstimate, 1) + " EngineInertia=" + N(spec.engineInertia, 3) +
       " IdleThrottle=" + N(IdleThrottle(spec), 2) + "\n";
  o += "IdleRPMLogic=" + T2(spec.idleRpm[0], spec.idleRpm[1], 1) + " LaunchEfficiency=0.6 LaunchRPMLogic=(6000.0,7000.0) RevLimitLogic=250.0\n";
  for (const std::vector<double> &p : spec.torque) o += "RPMTorque=" + T3(p[0], p[1], p[2], 1) + "\n";
  o += "OptimumOilTemp=95.0 CombustionHeat=70.0 EngineSpeedHeat=0.0016 OilMinimumCooling=0.0008\n";
  o += "OilWaterHeatTransfer=(0.005,0.00005) WaterMinimumCooling=0.002 RadiatorCooling=(0.0005,0.0002)\n";
  o += "LifetimeEngineRPM=" + T2(spec.revLimit + 1000, 400, 1) + " LifetimeOilTemp=(125.0,5.0) LifetimeAvg=9000.0 LifetimeVar=1800.0\n";
  o += "EngineEmission=(0.0,0.4,0.3) OnboardStarter=1 StarterTiming=(1.2,0.4,1.6)\n";
  o += "RevLimitRange=" + T3(spec.revLimit - 1000, 250, 9, 1) + " RevLimitSetting=4\n";
  return o;
}

std::string CarGearText(const CarSpec &spec) {
  std::string o = "// The " + spec.make + "'s gear pairs (driving, driven teeth) and final drives.\n[GEAR_RATIOS]\n";
  for (const std::vector<int> &g : spec.gears) Add(o, "ratio=(%d,%d)\n", g[0], g[1]);
  o += "\n[FINAL_DRIVE]\n";
  for (const std::vector<int> &g : spec.finals) Add(o, "ratio=(%d,%d)\n", g[0], g[1]);
  o += "bevel=(20,20)\n";
  return o;
}

std::string CarDamageText(const CarSpec &spec) {
  std::string o = "// How the " + spec.make + " takes damage.\n[PHYSICAL]\n";
  o += "FrontWingPos=(0.0,0.15," + N(-spec.bodyLength / 2 + 0.2, 3) + ") RearWingPos=(0.0," + N(spec.bodyHeight, 3) + "," +
       N(spec.bodyLength / 2 - 0.2, 3) + ")\n";
  return o;
}

std::string CarBodiesText(const CarSpec &spec, const CarModel &m) {
  std::string o = "// The " + spec.make + "'s bodies and links, in the car's frame (x left, y up, forward -z, floor at\n"
                  "// y = 0, origin under the middle of the wheelbase): the wheels sit where the tyres are drawn.\n";
  const auto body = [&](const std::string &name, double mass, V3 inertia, V3 pos) {
    o += "[BODY]\nname=" + name + " mass=" + N(mass, 1) + " inertia=" + T3(inertia, 3) + "\npos=" + T3(pos, 3) + "\n\n";
  };
  const double chassis = spec.mass - 4 * (spec.wheelMass + spec.spindleMass) - spec.tankMass - spec.headMass;
  body("body", chassis, V3{spec.inertia[0] * 0.8, spec.inertia[1] * 0.8, spec.inertia[2] * 0.8}, V3{0, spec.cgHeight, 0});
  V3 spindle[4];
  for (int k = 0; k < 4; ++k) {
    const double sx = k % 2 == 0 ? 1.0 : -1.0;
    spindle[k] = m.wheel[k] - V3{sx * 0.08, 0, 0};
    body(std::string(kCorner[k]) + "_wheel", spec.wheelMass, V3{1.2, 0.8, 0.8}, m.wheel[k]);
    body(std::string(kCorner[k]) + "_spindle", spec.spindleMass, V3{0.05, 0.05, 0.05}, spindle[k]);
  }
  body("fuel_tank", spec.tankMass, V3{0.5, 0.5, 0.5}, V3{0, 0.25, 0.3});
  body("driver_head", spec.headMass, V3{0.03, 0.03, 0.03}, V3{spec.eyepoint[0], spec.eyepoint[1], spec.eyepoint[2]});
  for (int k = 0; k < 4; ++k) {
    o += std::string("[JOINT&HINGE]\nname=") + kCorner[k] + "_hub\nposbody=" + kCorner[k] + "_wheel negbody=" + kCorner[k] +
         "_spindle\npos=" + kCorner[k] + "_wheel\naxis=(1.0,0.0,0.0)\n\n";
  }
  for (int k = 0; k < 4; ++k) {
    const double sx = k % 2 == 0 ? 1.0 : -1.0;
    const V3 c = m.wheel[k];
    const auto bar = [&](const char *what, V3 outer, V3 inner) {
      o += std::string("[BAR]\nname=") + kCorner[k] + "_" + what + "\nposbody=" + kCorner[k] + "_spindle negbody=body\npos=" +
           T3(outer, 3) + "\nneg=" + T3(inner, 3) + "\n\n";
    };
    bar("fore_upper", V3{c.x - 0.1 * sx, c.y + 0.12, c.z - 0.02}, V3{sx * 0.35, c.y + 0.14, c.z - 0.2});
    bar("aft_upper", V3{c.x - 0.1 * sx, c.y + 0.12, c.z + 0.02}, V3{sx * 0.35, c.y + 0.14, c.z + 0.2});
    bar("fore_lower", V3{c.x - 0.06 * sx, c.y - 0.12, c.z - 0.02}, V3{sx * 0.3, c.y - 0.13, c.z - 0.25});
    bar("aft_lower", V3{c.x - 0.06 * sx, c.y - 0.12, c.z + 0.02}, V3{sx * 0.3, c.y - 0.13, c.z + 0.25});
    bar(k < 2 ? "steering" : "toe", V3{c.x - 0.08 * sx, c.y, c.z + 0.12}, V3{sx * 0.3, c.y, c.z + 0.12});
  }
  return o;
}

std::string CarHeadText(const CarSpec &spec) {
  std::string o = "// The " + spec.make + " driver's head: springs above, below and to either side, one fore and aft.\n";
  o += "HeadMass=" + N(spec.headMass, 1) + " HeadInertia=(0.03,0.03,0.03)\n";
  o += "MinPos=(-0.03,-0.03,-0.03) MaxPos=(0.03,0.03,0.03)\n";
  o += "MinOri=(-5.0,-5.0,-5.0) MaxOri=(5.0,5.0,5.0)\n";
  o += "Spring=NORMAL SpringHead=(0.0,0.08,0.0) SpringBody=(0.0,0.3,0.0) SpringParams=(2000.0,40.0)\n";
  o += "Spring=NORMAL SpringHead=(0.0,-0.08,0.0) SpringBody=(0.0,-0.3,0.0) SpringParams=(2000.0,40.0)\n";
  o += "Spring=NORMAL SpringHead=(0.08,0.0,0.0) SpringBody=(0.3,0.0,0.0) SpringParams=(1500.0,30.0)\n";
  o += "Spring=NORMAL SpringHead=(-0.08,0.0,0.0) SpringBody=(-0.3,0.0,0.0) SpringParams=(1500.0,30.0)\n";
  o += "Spring=SLIDING SpringDir=(0.0,0.0,1.0) SpringHead=(0.0,0.0,0.05) SpringBody=(0.0,0.0,0.05) SpringParams=(1500.0,30.0)\n";
  return o;
}

std::string CarGraphicsText(const CarSpec &spec, const CarModel &m) {
  const std::string &s = spec.stem;
  std::string o = "// The " + spec.make + " as drawn: the body, four tyres, the cockpit, the steering wheel, the\n"
                  "// lamps and the brake discs under the slot's root instance. The meshes lie with the shared\n"
                  "// car files; the actor is left out in the showroom.\n";
  o += "SEARCHPATH=\"GameData\\shared\\\"\n";
  o += "SEARCHPATH=\"GameData\\Animations\\Driver\\\"\n";
  o += "INSTANCE=SLOT<ID>\n{\n";
  o += "  MOVEABLE=TRUE\n";
  o += "  <NOTSPIN>ACTOR=VEHICLE\n";
  // The body casts the car's shadow; the tyres, attached below it, draw into the same one. Its
  // texture is 256 a side: at 128 a texel of a car near the camera covered several pixels of a
  // 1280 x 720 screen and the shadow's edge showed steps.
  o += "  MESHFILE=" + s + "_BODY.VMH SHADOWCASTER=(DYNAMIC,TEXTURE,256,256,\"\")\n";
  for (int k = 0; k < 4; ++k) {
    o += std::string("  INSTANCE=") + kTyreInstance[k] + "\n  {\n    MOVEABLE=TRUE\n";
    o += "    MESHFILE=" + s + (k < 2 ? "_FTIRE.VMH" : "_RTIRE.VMH") + "\n";
    o += "    POS=" + T3(m.wheel[k], 4) + "\n  }\n";
  }
  // The driver: his body and cockpit arms are the character generator's meshes, his head a mesh
  // of the car that rides on the body's head node.
  o += "  INSTANCE=EXTDRIVERBODY\n  {\n    MOVEABLE=TRUE\n    MESHFILE=EXTDRIVER.VMH\n  }\n";
  o += "  INSTANCE=FPDRIVER\n  {\n    MOVEABLE=TRUE\n    MESHFILE=FPDRIVER.VMH\n  }\n";
  for (const CarModel::Piece &p : m.pieces) {
    o += "  INSTANCE=" + p.instance + "\n  {\n    MOVEABLE=TRUE\n";
    for (const std::string &mesh : p.meshes) o += "    MESHFILE=" + mesh + ".VMH\n";
    if (p.position.x != 0 || p.position.y != 0 || p.position.z != 0) o += "    POS=" + T3(p.position, 4) + "\n";
    o += "  }\n";
  }
  o += "}\n";
  return o;
}

// Sounds: a sine engine note whose pitch follows the engine speed, a whining transmission,
// noise for the air, the rain and the tyres, clicks for the shifts and pops for the backfires.
namespace {

const int kSoundRate = 22050;

// A 16-bit mono WAVE file of the values (-1..1).
std::vector<unsigned char> MonoWav(const std::vector<double> &v) {
  std::vector<unsigned char> out(ktrn::WAV_HEADER_SIZE + 2 * v.size());
  ktrn::BuildWavHeader(out.data(), 1, kSoundRate, 16, uint32_t(2 * v.size()));
  for (size_t i = 0; i < v.size(); ++i) {
    const double c = v[i] < -1.0 ? -1.0 : v[i] > 1.0 ? 1.0 : v[i];
    const int16_t s = int16_t(std::lround(c * 32767.0));
    out[ktrn::WAV_HEADER_SIZE + 2 * i] = uint8_t(s & 0xFF);
    out[ktrn::WAV_HEADER_SIZE + 2 * i + 1] = uint8_t(uint16_t(s) >> 8);
  }
  return out;
}

std::vector<unsigned char> Tone(double frequency, uint32_t frames, double amplitude) {
  std::vector<unsigned char> out(ktrn::WAV_HEADER_SIZE + 2 * size_t(frames));
  ktrn::BuildToneWav(out.data(), frequency, kSoundRate, frames, amplitude, 1, 16);
  return out;
}

// Noise from a fixed generator, smoothed by `smooth` (0 white .. near 1 a rumble), shaped by a
// decay per frame (1 keeps its level: a loop).
std::vector<double> Noise(uint32_t frames, double amplitude, double smooth, double decay, uint32_t seed) {
  std::vector<double> v(frames);
  uint32_t state = seed;
  double last = 0.0, level = amplitude;
  for (uint32_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
    last = smooth * last + (1.0 - smooth) * white;
    v[i] = level * last / (1.0 - smooth * 0.9);
    level *= decay;
  }
  return v;
}

const char *const kEngineSample = "zek_engine.wav";

}  // namespace

double CarEngineNaturalRpm(const CarSpec &spec) { return 0.5 * (spec.idleRpm[0] + spec.revLimit); }

std::vector<CarSoundSample> CarSoundSamples(const CarSpec &) {
  std::vector<CarSoundSample> out;
  // 0.2 s holds whole periods of 200 Hz and of 600 Hz at this rate: the loops join cleanly.
  out.push_back({kEngineSample, Tone(200.0, kSoundRate / 5, 0.5)});
  out.push_back({"zek_tranny.wav", Tone(600.0, kSoundRate / 5, 0.3)});
  out.push_back({"zek_air.wav", MonoWav(Noise(kSoundRate / 4, 0.4, 0.6, 1.0, 11))});
  out.push_back({"zek_rain.wav", MonoWav(Noise(kSoundRate / 4, 0.3, 0.0, 1.0, 23))});
  out.push_back({"zek_road.wav", MonoWav(Noise(kSoundRate / 4, 0.5, 0.95, 1.0, 37))});
  out.push_back({"zek_skid.wav", MonoWav(Noise(kSoundRate / 4, 0.5, 0.3, 1.0, 41))});
  out.push_back({"zek_click.wav", MonoWav(Noise(kSoundRate / 20, 0.8, 0.2, 0.995, 53))});
  out.push_back({"zek_pop.wav", MonoWav(Noise(kSoundRate / 8, 1.0, 0.8, 0.998, 67))});
  out.push_back({"zek_starter.wav", Tone(55.0, kSoundRate / 5, 0.4)});
  // A knock dying away within a tenth of a second for every hit, a short falling beep for the
  // driver's toggles, and a two-note horn whose loop holds whole periods of both notes.
  out.push_back({"zek_hit.wav", MonoWav(Noise(kSoundRate / 5, 1.0, 0.9, 0.9985, 71))});
  std::vector<double> beep(kSoundRate / 16), horn(kSoundRate / 5);
  for (size_t i = 0; i < beep.size(); ++i)
    beep[i] = 0.6 * std::sin(2.0 * M_PI * 1000.0 * double(i) / kSoundRate) * std::pow(0.998, double(i));
  for (size_t i = 0; i < horn.size(); ++i) {
    const double t = double(i) / kSoundRate;
    horn[i] = 0.3 * (std::sin(2.0 * M_PI * 400.0 * t) + std::sin(2.0 * M_PI * 500.0 * t));
  }
  out.push_back({"zek_toggle.wav", MonoWav(beep)});
  out.push_back({"zek_horn.wav", MonoWav(horn)});
  return out;
}

std::string DefaultSoundText(const CarSpec &spec) {
  std::string o = "// The sounds every car has unless its own file names others (" + spec.make + " samples).\n";
  struct Named {
    const char *slot, *file;
  };
  const Named named[] = {
      {"COAST_TRANNY_1", "zek_tranny.wav"},  {"COAST_TRANNY_2", "zek_tranny.wav"},
      {"POWER_TRANNY_1", "zek_tranny.wav"},  {"POWER_TRANNY_2", "zek_tranny.wav"},
      {"WIND_NOISE", "zek_air.wav"},         {"BRAKES_LOW", "zek_road.wav"},
      {"BRAKES_HIGH", "zek_skid.wav"},       {"RAIN_NOISE", "zek_rain.wav"},
      {"ROADNOISE_DRY", "zek_road.wav"},     {"ROADNOISE_WET", "zek_rain.wav"},
      {"ROADNOISE_GRASS", "zek_road.wav"},   {"ROADNOISE_DIRT", "zek_road.wav"},
      {"ROADNOISE_GRAVEL", "zek_road.wav"},  {"ROADNOISE_RUMBLESTRIP", "zek_road.wav"},
      {"SHIFT_UP_1", "zek_click.wav"},       {"SHIFT_UP_2", "zek_click.wav"},
      {"SHIFT_UP_3", "zek_click.wav"},       {"SHIFT_DOWN_1", "zek_click.wav"},
      {"SHIFT_DOWN_2", "zek_click.wav"},     {"SHIFT_DOWN_3", "zek_click.wav"},
      {"BACKFIRE_1", "zek_pop.wav"},         {"BACKFIRE_2", "zek_pop.wav"},
      {"BACKFIRE_3", "zek_pop.wav"},         {"SPLUTTER", "zek_pop.wav"},
      {"TIRE_SCRUB", "zek_skid.wav"},        {"SKID_DRY", "zek_skid.wav"},
      {"SKID_WET", "zek_skid.wav"},          {"SKID_GRASS", "zek_skid.wav"},
      {"SKID_DIRT", "zek_skid.wav"},         {"SKID_GRAVEL", "zek_skid.wav"},
      {"SCRAPING", "zek_skid.wav"},          {"ENGINE_STARTER", "zek_starter.wav"},
      {"ENGINE_STARTING", "zek_starter.wav"}, {"ON_FIRE", "zek_air.wav"},
      {"HIT_WALL_1", "zek_hit.wav"},         {"HIT_WALL_2", "zek_hit.wav"},
      {"HIT_WALL_3", "zek_hit.wav"},         {"HIT_WALL_4", "zek_hit.wav"},
      {"HIT_WALL_5", "zek_hit.wav"},         {"HIT_OTHERCAR_1", "zek_hit.wav"},
      {"HIT_OTHERCAR_2", "zek_hit.wav"},     {"HIT_OTHERCAR_3", "zek_hit.wav"},
      {"HIT_OTHERCAR_4", "zek_hit.wav"},     {"HIT_OTHERCAR_5", "zek_hit.wav"},
      {"HIT_CONE", "zek_hit.wav"},           {"SPEED_LIMITER_TOGGLE", "zek_toggle.wav"},
      {"LAUNCH_CONTROL_TOGGLE", "zek_toggle.wav"}, {"HORN", "zek_horn.wav"},
      {"TRACTION_CONTROL", "zek_click.wav"},
  };
  for (const char *set : {"INSIDE", "OUTSIDE"})
    for (const Named &n : named) o += std::string("VS_") + set + "_" + n.slot + "=\"" + n.file + "\"\n";
  return o;
}

std::string CarSoundText(const CarSpec &spec) {
  std::string o = "// The " + spec.make + "'s engine: one note over the whole speed range, at every throttle.\n";
  o += std::string("VS_INSIDE_POWER_ENGINE_1=\"") + kEngineSample + "\"\n";
  o += std::string("VS_OUTSIDE_POWER_ENGINE_1=\"") + kEngineSample + "\"\n";
  o += "EngineRPMPower=0\n{\n";
  o += "  MinimumRPM=" + N(spec.idleRpm[0], 1) + "\n";
  o += "  MaximumRPM=" + N(spec.revLimit, 1) + "\n";
  o += "  NaturalRPM=" + N(CarEngineNaturalRpm(spec), 1) + "\n}\n";
  o += "SplutterAmount=0.5\nBackfireAmount=0.5\n";
  return o;
}

std::string TyreBrandText(const CarSpec &spec) {
  std::string o = "// " + spec.tyreBrand + ": the slip curves and the two compounds of the " + spec.make + ".\n";
  o += "[SLIPCURVE]\nName=ZekLat\nStep=0.01\nDropoffFunction=1.0\nData:\n0.0 0.35 0.65 0.87 0.98 1.0 0.97 0.92 0.87 0.83 0.8\n\n";
  o += "[SLIPCURVE]\nName=ZekBrake\nStep=0.01\nDropoffFunction=0.5\nData:\n0.0 0.3 0.6 0.85 0.97 1.0 0.98 0.94 0.9 0.86\n\n";
  o += "[SLIPCURVE]\nName=ZekTraction\nStep=0.012\nDropoffFunction=0.8\nData:\n0.0 0.32 0.62 0.86 0.97 1.0 0.96 0.91 0.86\n\n";
  const auto compound = [&](const char *name, bool wet, const double *dry, const double *wetGrip) {
    o += std::string("[COMPOUND]\nName=\"") + name + "\"\nWetWeather=" + (wet ? "1" : "0") + "\n";
    for (int axle = 0; axle < 2; ++axle) {
      o += std::string(axle == 0 ? "FRONT:" : "REAR:") + " Radius=" + N(axle == 0 ? spec.frontRadius : spec.rearRadius, 3) +
           " Width=" + N(spec.tyreWidth, 3) + "\n";
      o += "DryLatLong=" + T2(dry[0], dry[1], 3) + " WetLatLong=" + T2(wetGrip[0], wetGrip[1], 3) +
           " RadiusRPM=4e-6 SpringBase=110000.0 SpringkPa=1200.0\n";
      o += "Damper=450.0 LoadSens=(-0.00002,0.2,40000.0) SpeedEffects=(0.0,0.0) LatPeak=(0.09,0.12,30000.0)\n";
      o += "LongPeak=(0.1,0.13,30000.0) HeatBasePeak=(0.15,0.05) CamberLatLong=(3.0,0.12,0.05)\n";
      o += "RollingResistance=900.0 Heating=(0.5,0.012) Transfer=(0.006,0.004,0.0001) HeatDistrib=(0.2,35.0)\n";
      o += std::string("AirTreadRate=0.005 WearRate=3.6e-8 Softness=") + (wet ? "0.2" : "0.4") +
           " Temperatures=(85.0,20.0) OptimumPressure=(140.0,0.0002)\n";
      o += "GripTempPress=(0.9,0.8,0.6) FailureTemp=190.0 LatCurve=ZekLat BrakingCurve=ZekBrake TractiveCurve=ZekTraction\n";
      o += "AISens=(0.85,6000.0) AIPeakSlip=0.08 AIGripMult=1.0\n";
    }
    o += "\n";
  };
  compound("Medium Compound", false, spec.dryGrip, spec.wetGrip);
  compound("Wet Compound", true, spec.wetTyreDry, spec.wetTyreWet);
  return o;
}

std::string TalentText(const CarSpec &spec) {
  std::string o = "// The drivers' talents.\n";
  const auto entry = [&](const CarVariant &v) {
    o += v.driver + "\n{\n";
    o += "  StartsDry = " + N(v.startsDry, 2) + "\n";
    o += "  StartsWet = " + N(v.startsWet, 2) + "\n";
    o += "  QualifyingAbility = " + N(v.qualifying, 2) + "\n";
    o += "  RaceAbility = " + N(v.race, 2) + "\n";
    o += "  RainAbility = " + N(v.rain, 2) + "\n";
    o += "  Passing = " + N(v.passing, 2) + "\n";
    o += "  Crash = " + N(v.crash, 2) + "\n";
    o += "  Consistency = " + N(v.consistency, 2) + "\n";
    o += "  TrackAggression = " + N(v.aggression, 2) + "\n";
    o += "  Composure = " + N(v.composure, 3) + "\n";
    o += "  Nationality = " + v.nationality + "\n";
    o += "  Abbreviation = " + v.abbreviation + "\n";
    o += "}\n";
  };
  for (const CarVariant &v : spec.variants) entry(v);
  entry(spec.safetyCar);
  return o;
}

// The car views fitted to the car (x left, y up, nose toward -z, origin under the middle of
// the wheelbase): the nose camera on the front of the body, the TV cockpit above the driver's
// head, the chase camera orbiting a point over the roof from behind. The cockpit camera sits
// at the eye point, which the car file gives.
std::string CarViewsText(const CarSpec &spec) {
  struct View {
    const char *name;
    double fovH, fovV, nearClip;
    V3 offset, orientation;
    double radius, minRadius, maxRadius;
  };
  const double top = spec.bodyHeight;
  const View views[] = {
      {"NOSECAM", 75, 56, 0.3, {0, top * 0.75, -spec.bodyLength * 0.45}, {0, 0, 0}, 0, 0, 0},
      {"COCKPIT", 75, 56, 0.1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0},
      {"TVCOCKPIT", 65, 49, 0.3, {0, top + 0.25, spec.eyepoint[2] + 0.3}, {0, 0, 0}, 0, 0, 0},
      {"SWINGMAN", 60, 45, 0.5, {0, top * 0.8, 0}, {-0.2, 0, 0}, 6.0, 3.5, 10.0},
  };
  std::string out;
  for (const View &v : views) {
    out += std::string("LocalCam=") + v.name + "\n{\n";
    out += "  Fov=" + T2(v.fovH, v.fovV, 2) + "\n";
    out += "  ClipPlanes=" + T2(v.nearClip, 1000.0, 2) + "\n";
    out += "  OrientationRate=(360.0,360.0,360.0)\n";
    out += "  PositionOffset=" + T3(v.offset, 3) + "\n";
    out += "  OrientationOffset=" + T3(v.orientation, 3) + "\n";
    out += "  RadiusLimits=" + T2(v.minRadius, v.maxRadius, 2) + "\n";
    out += "  Radius=(" + N(v.radius, 2) + ")\n}\n";
  }
  return out;
}


// The car pages' pictures: each car's icon beside its ".car" file ("<car>Icon.tga") and each
// team's icon beside the shared physics file ("<team>Icon.tga"), a frame in a colour of the
// car's number so that neighbours differ.
std::vector<CarIcon> CarIcons(const CarSpec &spec) {
  std::vector<CarIcon> out;
  const auto picture = [](uint32_t colour) {
    const int w = 64, h = 32;
    std::vector<uint32_t> px(size_t(w) * h, colour);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) px[size_t(y) * w + size_t(x)] = 0xFFFFFFFFu;
    ImageView view = {reinterpret_cast<uint8_t *>(px.data()), w * 4, w, h, SYS_GFX_A8R8G8B8};
    std::vector<uint8_t> bytes;
    if (!EncodeTgaImage(&bytes, view, 32, false)) bytes.clear();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  };
  std::vector<std::string> teams;
  for (const CarVariant &v : spec.variants) {
    const uint32_t n = uint32_t(atoi(v.number.c_str()));
    const uint32_t colour = 0xFF000000u | ((n * 0x3A5F17u) & 0x00FFFFFFu) | 0x00202020u;
    std::string path = CarFilePath(spec, v);
    path.replace(path.size() - 4, 4, "Icon.tga");
    out.push_back({path, picture(colour)});
    if (std::find(teams.begin(), teams.end(), v.team) == teams.end()) {
      teams.push_back(v.team);
      out.push_back({"GameData/shared/" + v.team + "Icon.tga", picture(colour)});
    }
  }
  std::string safety = SafetyCarPath();
  safety.replace(safety.size() - 4, 4, "Icon.tga");
  out.push_back({safety, picture(0xFFE0C020u)});
  return out;
}

std::vector<CarLivery> CarLiveries(const CarSpec &spec) {
  std::vector<CarLivery> out;
  std::string folder = CarFilePath(spec, spec.variants[0]);
  folder.erase(folder.rfind('/') + 1);
  const struct {
    const char *name;
    uint32_t colour;
  } liveries[] = {{"Azure", 0x2050D0}, {"Lime", 0x40C030}};
  for (const auto &l : liveries) out.push_back({l.name, l.colour, folder + l.name + kLiverySuffix + ".BMP"});
  return out;
}

bool WriteCar(const CarSpec &spec, const CarModel &m, const std::string &outDir) {
  // The default car views, in the save folder of the default and of the windowed configuration.
  if (!WriteOutFile(outDir, "UserData/defviews.cam", CarViewsText(spec)) ||
      !WriteOutFile(outDir, "UserData/Windowed/defviews.cam", CarViewsText(spec)))
    return false;
  const std::string shared = "GameData/shared/" + spec.stem;
  for (const CarVariant &v : spec.variants)
    if (!WriteOutFile(outDir, CarFilePath(spec, v), CarFileText(spec, v, false))) return false;
  for (const CarIcon &icon : CarIcons(spec))
    if (icon.bytes.empty() || !WriteOutFile(outDir, icon.path, icon.bytes)) return false;
  for (const CarLivery &livery : CarLiveries(spec))
    if (!WriteOutFile(outDir, livery.path, FlatBmp(livery.colour))) return false;
  if (!WriteOutFile(outDir, SafetyCarPath(), CarFileText(spec, spec.safetyCar, true))) return false;
  if (!WriteOutFile(outDir, shared + ".HDC", CarHdcText(spec, m)) || !WriteOutFile(outDir, shared + ".ENG", CarEngineText(spec)) ||
      !WriteOutFile(outDir, shared + ".GRB", CarGearText(spec)) || !WriteOutFile(outDir, shared + ".DMG", CarDamageText(spec)) ||
      !WriteOutFile(outDir, shared + ".SP", CarBodiesText(spec, m)) || !WriteOutFile(outDir, shared + ".HED", CarHeadText(spec)) ||
      !WriteOutFile(outDir, shared + ".CAS", CarGraphicsText(spec, m)) || !WriteOutFile(outDir, shared + ".AUD", CarSoundText(spec)) ||
      !WriteOutFile(outDir, "GameData/Teams/default.aud", DefaultSoundText(spec)) ||
      !WriteOutFile(outDir, "GameData/Teams/" + spec.tyreBrand + ".tyr", TyreBrandText(spec)) ||
      !WriteOutFile(outDir, "GameData/Talent/Drivers.rcd", TalentText(spec)))
    return false;
  for (const CarSoundSample &sample : CarSoundSamples(spec))
    if (!WriteOutFile(outDir, "GameData/Sounds/" + sample.file, sample.bytes)) return false;
  for (const GenMesh &mesh : m.meshes) {
    std::vector<unsigned char> bytes;
    if (!BuildVmh(mesh, bytes) || !WriteOutFile(outDir, "GameData/shared/" + mesh.name + ".VMH", bytes)) return false;
  }
  for (const CarModel::Texture &t : m.textures)
    if (!WriteOutFile(outDir, "GameData/shared/" + t.file, FlatBmp(t.colour))) return false;
  // The cockpit archive lies beside the graphics file: "X.CAS" gives "X_CPIT.ZEK".
  std::vector<std::vector<unsigned char>> pictures;
  for (const StexAsset &a : kCockpitGauges) {
    pictures.push_back(MakeStexAsset(a));
    if (pictures.back().empty()) return false;
  }
  std::vector<MasPackItem> items;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i < COCKPIT_MESH_TEXTURES &&
        !WriteOutFile(outDir, std::string("GameData/shared/") + kCockpitGauges[i].file, pictures[i]))
      return false;
    items.push_back({kCockpitGauges[i].file, pictures[i].data(), uint32_t(pictures[i].size())});
  }
  std::vector<std::vector<unsigned char>> fonts(sizeof kDisplayFonts / sizeof kDisplayFonts[0]);
  for (size_t i = 0; i < fonts.size(); ++i) {
    std::string error;
    if (!MakeUiAsset(kDisplayFonts[i], OutPath(outDir, "GameData/shared"), fonts[i], error)) {
      fprintf(stderr, "zektool: %s\n", error.c_str());
      return false;
    }
    items.push_back({kDisplayFonts[i].file, fonts[i].data(), uint32_t(fonts[i].size())});
  }
  // Stored compressed: the fonts' pictures are mostly empty.
  const std::string archive = OutPath(outDir, shared + "_CPIT.ZEK");
  if (WriteMasFile(archive.c_str(), items.data(), int(items.size()), true) != 0) {
    fprintf(stderr, "zektool: cannot write %s\n", archive.c_str());
    return false;
  }
  return true;
}

}  // namespace zekgen
