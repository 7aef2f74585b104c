// Camera sets: the cameras of one file, the one that drives the view now, and the trackside
// hand-over. The static and the tracking sets read their kinds from the track's camera file and
// hand the view to each other as the viewed car moves from one activation sphere to the next.
#pragma once
#include <cstddef>

#include "engine/vecmath.h"
#include "presentation/basecam.h"

struct View;
class DataFile;
class KeyReader;

namespace ktrn {

enum { TRACKSIDE_CAMERAS_MAX = 128 };

class CamSet {
public:
  View *view;  // the scene view the set drives ("MAINVIEW")

  CamSet() : view(nullptr) {}
  virtual ~CamSet() {}
  virtual int Load(const char *path);
  virtual int Save(const char *path, bool create);
  virtual void Update() {}
  virtual void ResetCurrent() {}
  virtual void PreUpdate() {}
  virtual BaseCam *GetCurrent() { return nullptr; }
  virtual BaseCam *FindByName(const char *name) = 0;
  virtual bool HasCamera(const char *name) = 0;
  virtual bool Owns(const BaseCam *camera) = 0;
};

// What the static and the tracking sets share: an array of trackside cameras, the current one
// and the partner set that takes the view over.
class TracksideCamSet : public CamSet {
public:
  TracksideCamSet *partner;
  int count;
  int current;

  TracksideCamSet() : partner(nullptr), count(0), current(0) {}

  int Load(const char *path) override;
  int Save(const char *path, bool create) override;
  void Update() override;
  void ResetCurrent() override;
  BaseCam *GetCurrent() override;
  BaseCam *FindByName(const char *name) override;
  bool HasCamera(const char *name) override { return FindByName(name) != nullptr; }
  bool Owns(const BaseCam *camera) override;

  virtual StaticCam *At(int i) = 0;
  virtual bool IsTracking() const = 0;
  bool SetCurrent(BaseCam *camera, bool reset);
  // The camera whose activation sphere a car at p lies deepest in (the first on ties):
  // index -1 and the largest float for an empty set.
  void ClosestActivation(const Vector3 &p, int *index, float *score);
  // Places the view from the current camera (step after the choice of camera).
  void PositionView();

protected:
  // Reads the file's blocks of this set's kind; the number read (at most 128) into cams.
  virtual int ReadCameras(const char *path) = 0;
};

class StaticCamSet : public TracksideCamSet {
public:
  StaticCam *cameras;  // owned, exactly count of them

  StaticCamSet() : cameras(nullptr) {}
  ~StaticCamSet() override { delete[] cameras; }
  StaticCam *At(int i) override { return cameras && i >= 0 && i < count ? &cameras[i] : nullptr; }
  bool IsTracking() const override { return false; }

protected:
  int ReadCameras(const char *path) override;
};

class TrackingCamSet : public TracksideCamSet {
public:
  TrackingCam *cameras;  // owned, exactly count of them

  TrackingCamSet() : cameras(nullptr) {}
  ~TrackingCamSet() override { delete[] cameras; }
  StaticCam *At(int i) override { return cameras && i >= 0 && i < count ? &cameras[i] : nullptr; }
  bool IsTracking() const override { return true; }

protected:
  int ReadCameras(const char *path) override;
};

// The header of a camera block on a parsed line: the kind's key and the camera's upper-cased
// name. False when the line is no header of that kind.
bool ReadCamHeader(KeyReader &kr, const char *kindKey, char *name, size_t nameSize);
// Opens a camera file for writing (create: anew, with the data-file header; else appended), its
// owner's write permission added first.
bool OpenCamFileForWrite(DataFile &file, const char *path, bool create);

}  // namespace ktrn
