// Camera definitions: a small record that, given the viewed car's pose each frame, works out
// where the view is and where it looks. LocalCam rides with the car (nose, cockpit, chase and
// pit-side views), StaticCam stands by the track, TrackingCam stands by the track, turns toward
// the car, zooms and may travel along a spline. Positions are in the view's convention (the
// negated eye), so a car position added to a camera position is the offset between them.
#pragma once
#include "engine/str.h"
#include "engine/vecmath.h"

class DataFile;
class KeyReader;

namespace ktrn {

enum CamKind { CAM_LOCAL = 0, CAM_STATIC = 1, CAM_TRACKING = 2 };

// Degrees to radians as the camera files have always been read (not pi / 180).
constexpr float CAM_DEGREES = 0.0174543f;
constexpr float CAM_PI = 3.14159265f;
constexpr float CAM_TWO_PI = 6.2831853f;

enum { MOVEMENT_PATH_MAX_READ = 20, MOVEMENT_PATH_MIN = 4 };

// A uniform Catmull-Rom spline through control points, walked by chord length from the
// second point to the last but one.
struct MovementPath {
  struct Point {
    Vector3 p;
    float length;  // chord length from the first point
  };
  Point *points;  // owned; null without a path
  int count;
  float totalLength;
  float parameter;  // metres along the path, as last evaluated
  Vector3 last;
  bool started;

  MovementPath();
  ~MovementPath();
  MovementPath(const MovementPath &other);
  MovementPath &operator=(const MovementPath &other);

  // 1 for no points or fewer than 4 (path unchanged), else 0.
  int SetPoints(const Vector3 *pts, int n);
  // The point at s (limited to the path), which becomes the parameter.
  Vector3 Evaluate(float s);
  const Vector3 *GetPoint(int i) const;
  bool HasPath() const { return points != nullptr && count >= MOVEMENT_PATH_MIN; }
};

class BaseCam {
public:
  DynString name;
  Vector3 position;
  Vector3 angles;    // pitch, yaw, roll
  Vector3 velocity;  // in the car's frame of reference; the sound listener takes it
  float baseFov[2];  // degrees, horizontal then vertical, as read
  float fov[2];      // the same unless a tracking camera zooms
  float nearClip, farClip;
  float lodMultiplier;
  float size[2];
  float centre[2];
  float mipmapLodBias;
  bool clear;
  int colour[3];
  int kind;  // CamKind
  int flags1, flags2;

  BaseCam();
  virtual ~BaseCam();

  // Reads the block after the header line (the name is the header's); 0 on success.
  virtual int Read(DataFile &file, const char *camName);
  virtual int Write(DataFile &file, int indent);
  virtual void RotatePitch(bool positive, int fast, float seconds);
  virtual void RotateYaw(bool positive, int fast, float seconds);
  virtual void RotateRoll(bool positive, int fast, float seconds);
  virtual int Update(const Vector3 &pos, const Vector3 &ang, const Vector3 &vel, float realSeconds, float seconds);
  virtual void Reset();

  void GetFov(float *horizontal, float *vertical) const;
  void GetClipPlanes(float *nearOut, float *farOut) const;
  void SetVelocity(const Vector3 &v) { velocity = v; }
  const char *Name() const { return name.text ? name.text : ""; }

protected:
  // The file's defaults of the keys every kind has.
  void SetFileDefaults();
  // One line of a block: every key of those every kind has on it; true when there was one.
  bool ReadCommonKey(KeyReader &kr);
  void WriteHeader(DataFile &file, const char *pad, const char *kindName);
  void WriteCommon(DataFile &file, const char *pad, const float *fovShown);
};

class LocalCam : public BaseCam {
public:
  bool resetPending;
  float radiusLimits[2];
  float orientationRate[3];
  float positionOffset[3];
  float orientationOffset[3];
  float radius;
  float currentAngles[3];

  LocalCam();

  int Read(DataFile &file, const char *camName) override;
  int Write(DataFile &file, int indent) override;
  void RotatePitch(bool positive, int fast, float seconds) override;
  void RotateYaw(bool positive, int fast, float seconds) override;
  void RotateRoll(bool positive, int fast, float seconds) override;
  int Update(const Vector3 &pos, const Vector3 &ang, const Vector3 &vel, float realSeconds, float seconds) override;
  void Reset() override { resetPending = true; }

  void SetRadius(float r);  // limited to the radius limits, the minimum tested first
  void ChangeRadius(bool longer, int fast, float seconds);
};

class StaticCam : public BaseCam {
public:
  Vector3 activationLocation;
  float activationRadius;
  float activationRadiusSquared;  // kept by the set's copy for the hand-over
  Vector3 orientation;            // as read; Reset of a tracking camera restores it

  StaticCam();

  int Read(DataFile &file, const char *camName) override;
  int Write(DataFile &file, int indent) override;
  void RotatePitch(bool, int, float) override {}
  void RotateYaw(bool, int, float) override {}
  void RotateRoll(bool, int, float) override {}
  int Update(const Vector3 &, const Vector3 &, const Vector3 &, float, float) override { return 0; }
  void Reset() override {}

  // Squared distance from the activation sphere's centre minus the squared radius, for a car
  // at p (negative inside).
  float ActivationScore(const Vector3 &p) const;

protected:
  // Keys of the trackside kinds, and of the tracking kind when tracking is set.
  void ReadTracksideKeys(KeyReader &kr, bool tracking);
};

class TrackingCam : public StaticCam {
public:
  bool resetPending;
  float trackingRate;
  float movementRate;
  float pathDirection;  // +1 or -1
  MovementPath path;
  float speedFactor;  // values below 1 count as 1
  float zoom;
  bool drawFlag;
  float countdown;
  float shakeRate, shakeMagnitude;

  TrackingCam();

  int Read(DataFile &file, const char *camName) override;
  int Write(DataFile &file, int indent) override;
  int Update(const Vector3 &pos, const Vector3 &ang, const Vector3 &vel, float realSeconds, float seconds) override;
  void Reset() override;

  void FollowPath(const Vector3 &p, const Vector3 &v, float seconds);
  // Turns from previous toward target by the tracking rate, along the short arc.
  Vector3 TrackTowards(const Vector3 &target, const Vector3 &previous, float seconds, float rate) const;
};

// Wraps once into -pi .. pi.
float WrapPi(float a);

}  // namespace ktrn
