/*
 * Reads camera blocks from a text file, writes them back, and works out each camera's place,
 * angles and field of view as the target moves. Each Read sets the shared defaults, then offers
 * every data line to ReadCommonKey and, in the derived cameras, to the keys of that kind. Update
 * then takes the target's place, angles and velocity: LocalCam orbits it with a lag, while
 * TrackingCam turns towards it and may slide along a MovementPath. Positions are held negated, so
 * adding the target's place to a camera's position gives the vector from camera to target. Reset
 * takes effect in the TrackingCam update that follows, through resetPending.
 */
#include "presentation/basecam.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "gamesetup/plrfile.h"
#include "shell/random.h"

namespace ktrn {

// Takes off or adds one turn at most, so the input must lie within -3 pi to 3 pi for the result to
// land in -pi..pi. An angle of 4.0 becomes about -2.283.
float WrapPi(float a) {
  if (a > CAM_PI) a -= CAM_TWO_PI;
  else if (a < -CAM_PI) a += CAM_TWO_PI;
  return a;
}

// ---------------------------------------------------------------- MovementPath

MovementPath::MovementPath()
    : points(nullptr), count(0), totalLength(0.0f), parameter(0.0f), last{0, 0, 0}, started(false) {}

MovementPath::~MovementPath() { delete[] points; }

// The pointer must be null before the assignment, which deletes whatever it finds there.
MovementPath::MovementPath(const MovementPath &other) : points(nullptr) { *this = other; }

// Each path owns its array, so the points are copied and not shared. The test for self-assignment
// must come first, or the array would be deleted before it is copied.
MovementPath &MovementPath::operator=(const MovementPath &other) {
  if (this == &other) return *this;
  delete[] points;
  points = nullptr;
  if (other.points && other.count > 0) {
    points = new Point[other.count];
    memcpy(points, other.points, sizeof(Point) * size_t(other.count));
  }
  count = other.count;
  totalLength = other.totalLength;
  parameter = other.parameter;
  last = other.last;
  started = other.started;
  return *this;
}

// A null or too short list returns 1 and leaves the present path untouched. Each point stores the
// summed straight distance from point 0, so the lengths never decrease, which the search in
// Evaluate relies on.
int MovementPath::SetPoints(const Vector3 *pts, int n) {
  if (!pts || n < MOVEMENT_PATH_MIN) return 1;
  delete[] points;
  points = new Point[n];
  count = n;
  for (int i = 0; i < n; ++i) {
    points[i].p = pts[i];
    if (i == 0) {
      points[i].length = 0.0f;
    } else {
      Vector3 d;
      Vector3::Subtract(pts[i], pts[i - 1], d);
      points[i].length = points[i - 1].length + d.Length();
    }
  }
  // The first and last points only shape the ends, so n points give n - 3 curve spans: with 6
  // points the curve runs from point 1 to point 4 and the total is points[3].length. The index
  // needs MOVEMENT_PATH_MIN to be at least 3.
  totalLength = points[n - 3].length;
  return 0;
}

// Gives the place at parameter s, held to 0..totalLength, and also stores it in parameter and
// last. A caller that probes the path therefore moves it, and must set parameter again afterwards.
// Without a path the result is the origin and nothing is stored.
Vector3 MovementPath::Evaluate(float s) {
  if (!HasPath()) return Vector3{0, 0, 0};
  if (s < 0.0f) {
    parameter = 0.0f;
    last = points[1].p;
    return last;
  }
  if (s >= totalLength) {
    parameter = totalLength;
    last = points[count - 2].p;
    return last;
  }
  int seg = 0;
  float u = 0.0f;
  for (int i = 0; i <= count - 4; ++i) {
    // Span i covers s from points[i].length up to, but not including, points[i + 1].length. Two
    // equal neighbours make an empty range that no s can fall in, so such a span is passed over.
    if (points[i].length <= s && s < points[i + 1].length) {
      seg = i;
      const float span = points[i + 1].length - points[i].length;
      u = span > 0.0f ? (s - points[i].length) / span : 0.0f;
      break;
    }
  }
  // Catmull-Rom weights, doubled here and halved in the sums below. At u = 0 only w1 is left (2,
  // so exactly p1), at u = 1 only w2 (p2), so neighbouring spans meet. At u = 0.5 they are -0.125,
  // 1.125, 1.125 and -0.125, which add up to 2.
  const float u2 = u * u, u3 = u2 * u;
  const float w0 = -u3 + 2.0f * u2 - u;
  const float w1 = 3.0f * u3 - 5.0f * u2 + 2.0f;
  const float w2 = -3.0f * u3 + 4.0f * u2 + u;
  const float w3 = u3 - u2;
  const Vector3 &p0 = points[seg].p, &p1 = points[seg + 1].p, &p2 = points[seg + 2].p, &p3 = points[seg + 3].p;
  last.x = 0.5f * (w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x);
  last.y = 0.5f * (w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
  last.z = 0.5f * (w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z);
  parameter = s;
  return last;
}

// The pointer is good until SetPoints or an assignment replaces the array.
const Vector3 *MovementPath::GetPoint(int i) const {
  if (!points || i < 0 || i >= count) return nullptr;
  return &points[i].p;
}

// ---------------------------------------------------------------- BaseCam

BaseCam::BaseCam()
    : position{0, 0, 0}, angles{0, 0, 0}, velocity{0, 0, 0}, baseFov{60.0f, 45.0f}, fov{60.0f, 45.0f},
      nearClip(0.5f), farClip(500.0f), lodMultiplier(1.0f), size{1.0f, 1.0f}, centre{0.5f, 0.5f},
      mipmapLodBias(0.0f), clear(false), colour{0, 0, 0}, kind(CAM_LOCAL), flags1(0), flags2(0) {}

BaseCam::~BaseCam() {}

// A key missing from the block ends up with these values and not with the constructor's: no FOV
// line means 0, not 60 by 45. Place, angles and velocity are left alone. Setting lodMultiplier
// back to 1 also keeps LocalCam::Read from scaling an already scaled value when a camera is read
// again.
void BaseCam::SetFileDefaults() {
  baseFov[0] = baseFov[1] = fov[0] = fov[1] = 0.0f;
  clear = true;
  colour[0] = colour[1] = colour[2] = 0;
  nearClip = farClip = 0.0f;
  lodMultiplier = 1.0f;
  size[0] = size[1] = 0.0f;
  centre[0] = centre[1] = 0.0f;
  mipmapLodBias = 0.0f;
  flags1 = flags2 = 0;
}

bool BaseCam::ReadCommonKey(KeyReader &kr) {
  // Every key of the line is taken: a line may hold several.
  bool any = false;
  float a, b;
  // baseFov keeps the value from the file, while fov is the one in use, which TrackingCam::Update
  // may scale.
  if (kr.GetFloats("FOV", &a, &b) == 1) {
    baseFov[0] = fov[0] = a;
    baseFov[1] = fov[1] = b;
    any = true;
  }
  char word[32];
  if (kr.GetString("CLEAR", word)) {
    // Any word other than exactly FALSE counts as true.
    clear = strcmp(word, "FALSE") != 0;
    any = true;
  }
  int c[3];
  if (kr.GetInts("COLOR", &c[0], &c[1], &c[2]) == 1) {
    // The size comes from colour, so that array must stay three ints, like c.
    memcpy(colour, c, sizeof colour);
    any = true;
  }
  if (kr.GetFloats("CLIPPLANES", &a, &b) == 1) {
    // The far plane follows the profile's draw distance as the file is read.
    switch (playerFile.trackDrawDistance.value) {
      // A far plane of 500 in the file becomes 250 for setting 0, 750 for 2 and 1000 for 3; other
      // settings leave it at 500.
      case 0: b -= 250.0f; break;
      case 2: b += 250.0f; break;
      case 3: b += 500.0f; break;
      default: break;
    }
    nearClip = a;
    farClip = b;
    any = true;
  }
  if (kr.GetFloats("LODMULTIPLIER", &a) == 1) {
    lodMultiplier = a;
    any = true;
  }
  if (kr.GetFloats("SIZE", &a, &b) == 1) {
    size[0] = a;
    size[1] = b;
    any = true;
  }
  if (kr.GetFloats("CENTER", &a, &b) == 1) {
    centre[0] = a;
    centre[1] = b;
    any = true;
  }
  if (kr.GetFloats("MIPMAPLODBIAS", &a) == 1) {
    mipmapLodBias = a;
    any = true;
  }
  int n;
  if (kr.GetInts("FLAGS1", &n) == 1) {
    flags1 = n;
    any = true;
  }
  if (kr.GetInts("FLAGS2", &n) == 1) {
    flags2 = n;
    any = true;
  }
  // The Read loops here ignore this result and go on to their own keys, so one line may mix shared
  // and special ones.
  return any;
}

// Reads up to the closing brace or until ReadLine gives 0, so a block left open at the end of the
// file still counts as read. Lines with a negative result and lines that are not data are skipped.
int BaseCam::Read(DataFile &file, const char *camName) {
  name.Assign(camName ? camName : "");
  SetFileDefaults();
  KeyReader kr;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    const int lineKind = kr.ParseLine();
    if (lineKind == KEYLINE_CLOSE_BRACE) break;
    if (lineKind != KEYLINE_DATA) continue;
    ReadCommonKey(kr);
  }
  return 0;
}

void BaseCam::WriteHeader(DataFile &file, const char *pad, const char *kindName) {
  file.Printf("%s%s=%s\n", pad, kindName, Name());
  file.Printf("%s{\n", pad);
}

// The caller chooses which field of view is written, because fov may hold a zoomed value.
void BaseCam::WriteCommon(DataFile &file, const char *pad, const float *fovShown) {
  file.Printf("%s  Fov=(%f, %f)\n", pad, double(fovShown[0]), double(fovShown[1]));
  file.Printf("%s  Clear=%s\n", pad, clear ? "TRUE" : "FALSE");
  file.Printf("%s  Color=(%d, %d, %d)\n", pad, colour[0], colour[1], colour[2]);
  file.Printf("%s  ClipPlanes=(%f, %f)\n", pad, double(nearClip), double(farClip));
  file.Printf("%s  LODMultiplier=(%f)\n", pad, double(lodMultiplier));
  file.Printf("%s  Size=(%f, %f)\n", pad, double(size[0]), double(size[1]));
  file.Printf("%s  Center=(%f, %f)\n", pad, double(centre[0]), double(centre[1]));
  file.Printf("%s  MipmapLODBias=(%f)\n", pad, double(mipmapLodBias));
  file.Printf("%s  Flags1=(%d)\n", pad, flags1);
  file.Printf("%s  Flags2=(%d)\n", pad, flags2);
}

// Blanks of an indent, bounded.
static void MakePad(char *pad, size_t size, int indent) {
  // A negative indent counts as 0 and a long one is cut to size - 1, which leaves room for the
  // terminator: a 64-byte pad holds at most 63 blanks.
  int n = indent < 0 ? 0 : indent;
  if (size_t(n) >= size) n = int(size) - 1;
  memset(pad, ' ', size_t(n));
  pad[n] = 0;
}

int BaseCam::Write(DataFile &file, int indent) {
  char pad[64];
  MakePad(pad, sizeof pad, indent);
  WriteHeader(file, pad, "LocalCam");
  WriteCommon(file, pad, fov);
  file.Printf("%s}\n", pad);
  return 0;
}

void BaseCam::RotatePitch(bool, int, float) {}
void BaseCam::RotateYaw(bool, int, float) {}
void BaseCam::RotateRoll(bool, int, float) {}
int BaseCam::Update(const Vector3 &, const Vector3 &, const Vector3 &, float, float) { return 0; }
void BaseCam::Reset() {}

// Gives the field of view in use, zoom included; either pointer may be null.
void BaseCam::GetFov(float *horizontal, float *vertical) const {
  if (horizontal) *horizontal = fov[0];
  if (vertical) *vertical = fov[1];
}

void BaseCam::GetClipPlanes(float *nearOut, float *farOut) const {
  if (nearOut) *nearOut = nearClip;
  if (farOut) *farOut = farClip;
}

// ---------------------------------------------------------------- LocalCam

LocalCam::LocalCam()
    : resetPending(false), radiusLimits{0, 0}, orientationRate{0, 0, 0}, positionOffset{0, 0, 0},
      orientationOffset{0, 0, 0}, radius(0.0f), currentAngles{0, 0, 0} {
  kind = CAM_LOCAL;
}

int LocalCam::Read(DataFile &file, const char *camName) {
  name.Assign(camName ? camName : "");
  kind = CAM_LOCAL;
  SetFileDefaults();
  const bool cockpit = CompareNoCase(Name(), "COCKPIT") == 0;
  KeyReader kr;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    const int lineKind = kr.ParseLine();
    if (lineKind == KEYLINE_CLOSE_BRACE) break;
    if (lineKind != KEYLINE_DATA) continue;
    ReadCommonKey(kr);
    float v[3];
    if (kr.GetFloats("RADIUSLIMITS", &v[0], &v[1]) == 1) {
      radiusLimits[0] = v[0];
      radiusLimits[1] = v[1];
    }
    if (kr.GetFloats("ORIENTATIONRATE", &v[0], &v[1], &v[2]) == 1) memcpy(orientationRate, v, sizeof v);
    // The cockpit camera sits at the eye point: it has no offset of its own.
    if (kr.GetFloats("POSITIONOFFSET", &v[0], &v[1], &v[2]) == 1 && !cockpit) memcpy(positionOffset, v, sizeof v);
    if (kr.GetFloats("ORIENTATIONOFFSET", &v[0], &v[1], &v[2]) == 1) memcpy(orientationOffset, v, sizeof v);
    if (kr.GetFloats("RADIUS", &v[0]) == 1) radius = v[0];
  }
  // SetFileDefaults does not touch positionOffset, so skipping the key above is not enough: an
  // offset from an earlier read would stay without this line.
  if (cockpit) positionOffset[0] = positionOffset[1] = positionOffset[2] = 0.0f;
  // Done after the loop, so the profile's factor is applied once wherever LODMULTIPLIER stands in
  // the block, and also when it is absent.
  lodMultiplier *= playerFile.lodMultiplierMultiplier.value;
  return 0;
}

int LocalCam::Write(DataFile &file, int indent) {
  char pad[64];
  MakePad(pad, sizeof pad, indent);
  WriteHeader(file, pad, "LocalCam");
  WriteCommon(file, pad, fov);
  file.Printf("%s  RadiusLimits=(%f, %f)\n", pad, double(radiusLimits[0]), double(radiusLimits[1]));
  file.Printf("%s  OrientationRate=(%f, %f, %f)\n", pad, double(orientationRate[0]), double(orientationRate[1]),
              double(orientationRate[2]));
  file.Printf("%s  PositionOffset=(%f, %f, %f)\n", pad, double(positionOffset[0]), double(positionOffset[1]),
              double(positionOffset[2]));
  file.Printf("%s  OrientationOffset=(%f, %f, %f)\n", pad, double(orientationOffset[0]),
              double(orientationOffset[1]), double(orientationOffset[2]));
  file.Printf("%s  Radius=(%f)\n", pad, double(radius));
  file.Printf("%s}\n", pad);
  return 0;
}

// Offset and current angle move by the same amount, so a turn by hand shows at once instead of
// lagging through FollowAngle. fmodf keeps the sign, so both stay between -2 pi and 2 pi.
static void TurnComponent(float &offset, float &current, float amount) {
  offset = fmodf(offset + amount, CAM_TWO_PI);
  current = fmodf(current + amount, CAM_TWO_PI);
}

// Radians per second: with fast equal to 1, a tenth of a second turns 0.2, otherwise 0.05. Yaw and
// roll use a slower 0.2 per second when not fast.
void LocalCam::RotatePitch(bool positive, int fast, float seconds) {
  float amount = seconds * (fast == 1 ? 2.0f : 0.5f);
  if (!positive) amount = -amount;
  TurnComponent(orientationOffset[0], currentAngles[0], amount);
}

void LocalCam::RotateYaw(bool positive, int fast, float seconds) {
  float amount = seconds * (fast == 1 ? 2.0f : 0.2f);
  if (!positive) amount = -amount;
  TurnComponent(orientationOffset[1], currentAngles[1], amount);
}

void LocalCam::RotateRoll(bool positive, int fast, float seconds) {
  float amount = seconds * (fast == 1 ? 2.0f : 0.2f);
  if (!positive) amount = -amount;
  TurnComponent(orientationOffset[2], currentAngles[2], amount);
}

// Before limits have been read both are 0, so any r becomes 0. Read stores RADIUS without passing
// through here.
void LocalCam::SetRadius(float r) {
  if (r < radiusLimits[0]) r = radiusLimits[0];
  else if (r > radiusLimits[1]) r = radiusLimits[1];
  radius = r;
}

// Half a second changes the radius by 3.0 when fast and by 0.2 otherwise, and SetRadius stops it
// at the limits.
void LocalCam::ChangeRadius(bool longer, int fast, float seconds) {
  const float step = seconds * (fast == 1 ? 6.0f : 0.4f);
  SetRadius(radius + (longer ? step : -step));
}

// One lagging angle toward its target; `repeat` wraps the difference until it lies in -pi..pi.
static float FollowAngle(float current, float target, float rate, float t, bool repeat) {
  float d = target - current;
  if (repeat) {
    while (d > CAM_PI) d -= CAM_TWO_PI;
    while (d < -CAM_PI) d += CAM_TWO_PI;
  } else {
    d = WrapPi(d);
  }
  // The step is a share of what is left, so the angle slows as it nears the target. With 0.4 left
  // and a rate of 5, a tenth of a second moves 0.2; half a second would give 1.0, which the next
  // line cuts to 0.4 so that it cannot overshoot.
  float step = d * rate * t;
  if (fabsf(d) < fabsf(step)) step = d;
  return WrapPi(current + step);
}

int LocalCam::Update(const Vector3 &p, const Vector3 &a, const Vector3 &v, float realSeconds, float) {
  float t = realSeconds;
  if (resetPending) {
    // With so long a time, a rate of 0.001 or more reaches the full difference in FollowAngle, so
    // the camera jumps to its target instead of swinging there.
    t = 1000.0f;
    resetPending = false;
  }
  const float target[3] = {a.x + orientationOffset[0], a.y + orientationOffset[1], a.z + orientationOffset[2]};
  currentAngles[0] = FollowAngle(currentAngles[0], target[0], orientationRate[0], t, false);
  currentAngles[1] = FollowAngle(currentAngles[1], target[1], orientationRate[1], t, true);
  // A roll rate of 0 means a level camera. For pitch and yaw a rate of 0 instead leaves the angle
  // where it is.
  if (orientationRate[2] != 0.0f) currentAngles[2] = FollowAngle(currentAngles[2], target[2], orientationRate[2], t, false);
  else currentAngles[2] = 0.0f;

  const float cp = currentAngles[0], cy = currentAngles[1], cr = currentAngles[2];
  // This vector has length radius whatever the angles, and a radius of 0 puts the camera on the
  // offset point itself. It uses the lagging angles, while the offset below turns with the
  // target's own angles and so has no lag.
  const Vector3 orbit{-cosf(cp) * sinf(cy) * radius, sinf(cp) * radius, -cosf(cp) * cosf(cy) * radius};
  angles = Vector3{cp, CAM_PI - cy, cr};
  Matrix3 m;
  EulerToMatrix(a, m);
  Vector3 s;
  m.TransformPoint(p, Vector3{positionOffset[0], positionOffset[1], positionOffset[2]}, s);
  // Orbit less point, and not the other way round, because position is held negated.
  Vector3::Subtract(orbit, s, position);
  velocity = v;
  return 0;
}

// ---------------------------------------------------------------- StaticCam

StaticCam::StaticCam()
    : activationLocation{0, 0, 0}, activationRadius(25.0f), activationRadiusSquared(625.0f), orientation{0, 0, 0} {
  kind = CAM_STATIC;
}

// Squared distance less squared radius, so no root is needed: negative inside, 0 on the edge,
// positive outside. With a radius of 25, a point 15 away scores 225 - 625 = -400 and one 30 away
// scores 275. The two are added because activationLocation is negated like position.
float StaticCam::ActivationScore(const Vector3 &p) const {
  Vector3 d;
  Vector3::Add(activationLocation, p, d);
  return d.LengthSquared() - activationRadius * activationRadius;
}

// Pass tracking as true only when the object really is a TrackingCam, since the cast below is not
// checked.
void StaticCam::ReadTracksideKeys(KeyReader &kr, bool tracking) {
  float v[3];
  if (kr.GetFloats("POSITION", &v[0], &v[1], &v[2]) == 1) position = Vector3{v[0], v[1], v[2]};
  if (kr.GetFloats("ORIENTATION", &v[0], &v[1], &v[2]) == 1) {
    orientation = Vector3{v[0], v[1], v[2]};
    // The angles start at the file's orientation, which is kept apart so that TrackingCam::Reset
    // can return to it.
    angles = orientation;
  }
  if (kr.GetFloats("ACTIVATIONLOCATION", &v[0], &v[1], &v[2]) == 1) activationLocation = Vector3{v[0], v[1], v[2]};
  if (kr.GetFloats("ACTIVATIONRADIUS", &v[0]) == 1) activationRadius = v[0];
  if (!tracking) return;
  TrackingCam *self = static_cast<TrackingCam *>(this);
  if (kr.GetFloats("TRACKINGRATE", &v[0]) == 1) self->trackingRate = v[0];
  if (kr.GetFloats("MOVEMENTRATE", &v[0]) == 1) self->movementRate = v[0];
  if (kr.GetFloats("SHAKERATE", &v[0]) == 1) self->shakeRate = v[0];
  if (kr.GetFloats("SHAKEMAGNITUDE", &v[0]) == 1) self->shakeMagnitude = v[0];
}

int StaticCam::Read(DataFile &file, const char *camName) {
  name.Assign(camName ? camName : "");
  kind = CAM_STATIC;
  SetFileDefaults();
  position = angles = orientation = activationLocation = Vector3{0, 0, 0};
  activationRadius = 25.0f;
  KeyReader kr;
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    const int lineKind = kr.ParseLine();
    if (lineKind == KEYLINE_CLOSE_BRACE) break;
    if (lineKind != KEYLINE_DATA) continue;
    ReadCommonKey(kr);
    ReadTracksideKeys(kr, false);
  }
  // Worked out after the loop because the radius may come on any line, or keep its default.
  activationRadiusSquared = activationRadius * activationRadius;
  return 0;
}

int StaticCam::Write(DataFile &file, int indent) {
  char pad[64];
  MakePad(pad, sizeof pad, indent);
  WriteHeader(file, pad, "StaticCam");
  file.Printf("%s  Position=(%f, %f, %f)\n", pad, double(position.x), double(position.y), double(position.z));
  file.Printf("%s  Orientation=(%f, %f, %f)\n", pad, double(orientation.x), double(orientation.y),
              double(orientation.z));
  WriteCommon(file, pad, fov);
  file.Printf("%s  ActivationLocation=(%f, %f, %f)\n", pad, double(activationLocation.x),
              double(activationLocation.y), double(activationLocation.z));
  file.Printf("%s  ActivationRadius=(%f)\n", pad, double(activationRadius));
  file.Printf("%s}\n", pad);
  return 0;
}

// ---------------------------------------------------------------- TrackingCam

TrackingCam::TrackingCam()
    : resetPending(false), trackingRate(0.0f), movementRate(0.0f), pathDirection(1.0f), speedFactor(1.0f),
      zoom(0.0f), drawFlag(false), countdown(0.0f), shakeRate(0.0f), shakeMagnitude(0.0f) {
  // The StaticCam constructor has already set its own kind and radius, so they are replaced here,
  // the squared radius along with the plain one.
  kind = CAM_TRACKING;
  activationRadius = 100.0f;
  activationRadiusSquared = 10000.0f;
}

int TrackingCam::Read(DataFile &file, const char *camName) {
  name.Assign(camName ? camName : "");
  kind = CAM_TRACKING;
  SetFileDefaults();
  position = angles = orientation = activationLocation = Vector3{0, 0, 0};
  activationRadius = 100.0f;
  trackingRate = movementRate = shakeRate = shakeMagnitude = 0.0f;
  Vector3 read[MOVEMENT_PATH_MAX_READ];
  int readCount = 0;
  KeyReader kr;
  for (;;) {
    int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    int lineKind = kr.ParseLine();
    if (lineKind == KEYLINE_CLOSE_BRACE) break;
    if (lineKind != KEYLINE_DATA) continue;
    if (strcmp(kr.line, "MOVEMENTPATH") == 0) {
      // The path's own block: control points up to its closing brace.
      readCount = 0;
      // The path needs its own loop to use up its closing brace; the outer loop would take that
      // brace as the end of the camera and drop the keys after it.
      for (;;) {
        r = kr.ReadLine(file);
        if (r == 0) break;
        if (r < 0) continue;
        lineKind = kr.ParseLine();
        if (lineKind == KEYLINE_CLOSE_BRACE) break;
        if (lineKind != KEYLINE_DATA) continue;
        Vector3 v;
        // The count is tested before the key, so points beyond the array are ignored and not
        // stored.
        if (readCount < MOVEMENT_PATH_MAX_READ && kr.GetFloats("CONTROLPOINT", &v.x, &v.y, &v.z) == 1)
          read[readCount++] = v;
      }
      continue;
    }
    ReadCommonKey(kr);
    ReadTracksideKeys(kr, true);
  }
  // With too few points the path is not set, and the object keeps the one it had.
  if (readCount >= MOVEMENT_PATH_MIN) path.SetPoints(read, readCount);
  activationRadiusSquared = activationRadius * activationRadius;
  return 0;
}

int TrackingCam::Write(DataFile &file, int indent) {
  char pad[64];
  MakePad(pad, sizeof pad, indent);
  WriteHeader(file, pad, "TrackingCam");
  file.Printf("%s  Position=(%f, %f, %f)\n", pad, double(position.x), double(position.y), double(position.z));
  file.Printf("%s  Orientation=(%f, %f, %f)\n", pad, double(orientation.x), double(orientation.y),
              double(orientation.z));
  // The value from the file is written, since Update overwrites fov with the zoomed one.
  WriteCommon(file, pad, baseFov);
  file.Printf("%s  ActivationLocation=(%f, %f, %f)\n", pad, double(activationLocation.x),
              double(activationLocation.y), double(activationLocation.z));
  file.Printf("%s  ActivationRadius=(%f)\n", pad, double(activationRadius));
  file.Printf("%s  TrackingRate=(%f)\n", pad, double(trackingRate));
  file.Printf("%s  MovementRate=(%f)\n", pad, double(movementRate));
  file.Printf("%s  ShakeRate=(%f)\n", pad, double(shakeRate));
  file.Printf("%s  ShakeMagnitude=(%f)\n", pad, double(shakeMagnitude));
  if (path.HasPath()) {
    char inner[68];
    MakePad(inner, sizeof inner, indent + 2);
    file.Printf("%s%s\n", inner, "MovementPath");
    file.Printf("%s{\n", inner);
    for (int i = 0; i < path.count; ++i) {
      const Vector3 &p = path.points[i].p;
      file.Printf("%s  ControlPoint=(%f, %f, %f)\n", inner, double(p.x), double(p.y), double(p.z));
    }
    file.Printf("%s}\n", inner);
  }
  file.Printf("%s}\n", pad);
  return 0;
}

void TrackingCam::Reset() {
  velocity = Vector3{0, 0, 0};
  path.parameter = 0.0f;
  // Makes FollowPath choose its starting end again when the camera moves with the target's speed.
  path.started = false;
  pathDirection = 1.0f;
  angles = orientation;
  resetPending = true;
  speedFactor = 1.0f;
  // One draw of the shared table, so every other user of it sees the same sequence as before.
  drawFlag = randomSource.Uniform() < 0.8f;
  countdown = 4.0f;
}

// Moves the camera along its path at movementRate units a second or, with bit 2 of flags1 set, at
// movementRate times the target's speed: a rate of 0.5 and a speed of 40 give 2 units in a tenth
// of a second. In that mode the first call after Reset only places the camera at the end nearer
// the target.
void TrackingCam::FollowPath(const Vector3 &p, const Vector3 &v, float seconds) {
  float rate = movementRate;
  if (flags1 & 2) {
    if (!path.started) {
      // Both calls change path.parameter, so the chosen start has to be set after them.
      const Vector3 start = path.Evaluate(0.0f);
      const Vector3 end = path.Evaluate(path.totalLength);
      Vector3 ds, de;
      Vector3::Add(start, p, ds);
      Vector3::Add(end, p, de);
      if (ds.LengthSquared() <= de.LengthSquared()) {
        pathDirection = 1.0f;
        path.parameter = 0.0f;
      } else {
        pathDirection = -1.0f;
        path.parameter = path.totalLength;
      }
      position = path.Evaluate(path.parameter);
      velocity = Vector3{0, 0, 0};
      path.started = true;
      // Leaves before the velocity is worked out, so the jump to the starting end does not count
      // as movement.
      return;
    }
    rate *= v.Length();
  }
  const Vector3 old = position;
  // Evaluate stops at either end, so the camera waits there and its velocity falls to zero.
  position = path.Evaluate(path.parameter + pathDirection * rate * seconds);
  if (seconds > 0.0f) {
    Vector3 d;
    Vector3::Subtract(position, old, d);
    // The sign is turned because position is negated; this is the velocity in the target's own
    // sense.
    velocity = Vector3{-d.x / seconds, -d.y / seconds, -d.z / seconds};
  } else {
    velocity = Vector3{0, 0, 0};
  }
}

// Turns from previous towards target by the share seconds * rate * max(speedFactor, 1) and returns
// the new angles. With a rate of 2 and a step of 0.05 seconds, a tenth of the way is covered. A
// share of 1 or more, or no difference at all, returns the target itself.
Vector3 TrackingCam::TrackTowards(const Vector3 &target, const Vector3 &previous, float seconds, float rate) const {
  Vector3 t = target, p = previous;
  t.x = WrapPi(t.x);
  t.y = WrapPi(t.y);
  p.x = WrapPi(p.x);
  p.y = WrapPi(p.y);
  float dp = fabsf(t.x - p.x);
  // Takes the shorter way round: 3.0 and -3.0 differ by 6.0, but only by about 0.283 across the
  // seam at pi.
  if (dp > CAM_PI) dp = CAM_TWO_PI - dp;
  float dy = fabsf(t.y - p.y);
  if (dy > CAM_PI) dy = CAM_TWO_PI - dy;
  const float d = dp + dy;
  const float c = (speedFactor > 1.0f ? speedFactor : 1.0f) * d * seconds * rate;
  if (d > c && d > 0.0f) {
    Quaternion qa, qb, q;
    EulerToQuaternion(p, qa);
    EulerToQuaternion(t, qb);
    float f = c / d;
    if (f > 1.0f) f = 1.0f;
    // Blending the rotations instead of the angles avoids a long swing when yaw crosses the seam.
    Quaternion::Slerp(qa, qb, f, q);
    Vector3 out;
    QuaternionToEuler(q, out);
    return out;
  }
  return t;
}

int TrackingCam::Update(const Vector3 &p, const Vector3 &, const Vector3 &v, float, float seconds) {
  // The camera must move first, as the zoom and the aim below both start from its new position.
  if (path.HasPath()) FollowPath(p, v, seconds);
  Vector3 d;
  Vector3::Add(position, p, d);
  if (flags1 & 1) {
    const float len = d.Length();
    // Narrows the view with distance: full width up to 35 units away, half at 70, and a tenth from
    // 350 on.
    float want = len > 0.0f ? 35.0f / len : 1.0f;
    if (want < 0.1f) want = 0.1f;
    else if (want > 1.0f) want = 1.0f;
    if (resetPending) {
      zoom = want;
    } else {
      const float diff = want - zoom;
      // Zoom moves by a quarter a second, and at half that within 0.02 of its goal. When less than
      // a step is left it takes the goal exactly, so it does not swing back and forth.
      float step = seconds * 0.25f;
      if (fabsf(diff) < 0.02f) step *= 0.5f;
      if (fabsf(diff) <= step) zoom = want;
      else zoom += diff > 0.0f ? step : -step;
    }
    // Scaled from baseFov each time, so the zoom does not build up: 60 at a zoom of 0.5 stays 30.
    fov[0] = baseFov[0] * zoom;
    fov[1] = baseFov[1] * zoom;
  }
  if (d.LengthSquared() != 0.0f) d.Normalize();
  Vector3 target;
  // Rounding can leave d.y slightly beyond 1 even after Normalize, and asinf would then give NaN.
  target.x = asinf(d.y < -1.0f ? -1.0f : d.y > 1.0f ? 1.0f : d.y);
  // Straight up, straight down or at the target there is no heading, so yaw is 0. Otherwise it
  // lies in 0 to 2 pi, which the single wrap in TrackTowards can handle; a target towards -z gives
  // pi, as in LocalCam.
  target.y = (d.x == 0.0f && d.z == 0.0f) ? 0.0f : CAM_PI - atan2f(-d.x, -d.z);
  target.z = 0.0f;
  if (resetPending) {
    // Cleared only here because the zoom above reads it too. The first update after Reset keeps
    // the starting orientation, and turning begins with the next one.
    resetPending = false;
    target = angles;
  }
  // A rate of 0 means no lag: the camera points straight at the target.
  if (trackingRate > 0.0f) angles = TrackTowards(target, angles, seconds, trackingRate);
  else angles = target;
  if (countdown > 0.0f) countdown -= seconds;
  return 0;
}

}  // namespace ktrn
