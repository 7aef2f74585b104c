/*
 * Loads trackside cameras and shows the viewed car through one of them. Load swaps in the blocks
 * of the set's own kind. Update keeps the current camera while the car is inside its activation
 * sphere and otherwise scores both this set and its partner, passing camMan.currentSet to the
 * partner when that scores better. PositionView then runs the chosen camera and copies its pose
 * and lens to the scene view. Static and tracking sets share this path, differing in the car pose
 * they read and in when a camera is reset.
 */
#include "presentation/camset.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "presentation/camman.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"
#include "vehicle/slot.h"

namespace ktrn {

// Defaults for a set without a file of its own: loading counts as success (0) and saving as
// failure (1), the same codes the trackside sets return.
int CamSet::Load(const char *) { return 0; }
int CamSet::Save(const char *, bool) { return 1; }

bool ReadCamHeader(KeyReader &kr, const char *kindKey, char *name, size_t nameSize) {
  if (!kr.FindKey(kindKey)) return false;
  // A camera without a name, or with one ending in a closing brace (its header line would read
  // back as the end of a block), is not kept: it could not be written back and found again.
  if (kr.GetNames(kindKey, name, nameSize, nullptr, 0) != 1 || name[0] == 0) return false;
  // The empty name was refused above, so the index here cannot run below zero.
  return name[strlen(name) - 1] != '}';
}

bool OpenCamFileForWrite(DataFile &file, const char *path, bool create) {
  if (!path || !*path) return false;
  DataFile::MakeWritable(path);
  if (create) return file.OpenWrite(path, 0, 1, true, false);
  return file.OpenAppend(path, 0, 1, true);
}

// Reads the blocks of one trackside kind, at most TRACKSIDE_CAMERAS_MAX of them, into fresh
// cameras; false when the file cannot be opened.
template <class Cam>
static bool ReadTrackside(const char *path, const char *kindKey, std::vector<Cam> &out) {
  DataFile file;
  if (!path || !file.OpenRead(path, 1)) return false;
  KeyReader kr;
  char name[64];
  for (;;) {
    const int r = kr.ReadLine(file);
    if (r == 0) break;
    if (r < 0) continue;
    if (kr.ParseLine() != KEYLINE_DATA) continue;
    if (!ReadCamHeader(kr, kindKey, name, sizeof name)) continue;
    if (out.size() < size_t(TRACKSIDE_CAMERAS_MAX)) {
      out.emplace_back();
      out.back().Read(file, name);
    } else {
      // Reading the block moves the file past its lines; otherwise they would come back to the
      // loop as possible headers.
      Cam skipped;  // a block beyond the limit is read past, not kept
      skipped.Read(file, name);
    }
  }
  file.Close();
  return true;
}

// The set's array becomes exactly the cameras read (each keeping its squared radius); nothing
// changes when none was read. The number read, -1 when the file could not be opened.
template <class Cam>
static int ReplaceCameras(Cam *&cameras, int &count, int &current, const std::vector<Cam> &read, bool opened) {
  if (!opened) return -1;
  const int n = int(read.size());
  if (n == 0) return 0;
  Cam *fresh = new Cam[n];
  for (int i = 0; i < n; ++i) {
    fresh[i] = read[size_t(i)];
    // Worked out once here so that Update can compare squared lengths without a root: a radius of
    // 50 gives 2500.
    fresh[i].activationRadiusSquared = fresh[i].activationRadius * fresh[i].activationRadius;
  }
  // The old array goes only after the new one is filled. Pointers obtained from GetCurrent or
  // FindByName point into it and must not be kept across a load.
  delete[] cameras;
  cameras = fresh;
  count = n;
  current = 0;
  return n;
}

int StaticCamSet::ReadCameras(const char *path) {
  std::vector<StaticCam> read;
  const bool opened = ReadTrackside(path, "STATICCAM", read);
  return ReplaceCameras(cameras, count, current, read, opened);
}

int TrackingCamSet::ReadCameras(const char *path) {
  std::vector<TrackingCam> read;
  const bool opened = ReadTrackside(path, "TRACKINGCAM", read);
  return ReplaceCameras(cameras, count, current, read, opened);
}

int TracksideCamSet::Load(const char *path) {
  // If the view is not found the previous pointer stays, and the cameras are loaded all the same.
  // Both an unopened file (-1) and a file without cameras of this kind (0) are reported as 1.
  if (vidMan.scene)
    if (View *v = vidMan.scene->FindView("MAINVIEW", nullptr)) view = v;
  return ReadCameras(path) > 0 ? 0 : 1;
}

int TracksideCamSet::Save(const char *path, bool create) {
  DataFile file;
  if (!OpenCamFileForWrite(file, path, create)) return 1;
  int written = 0;
  for (int i = 0; i < count; ++i)
    if (StaticCam *c = At(i)) {
      c->Write(file, 0);
      ++written;
    }
  file.Close();
  // An empty set returns 1 although the file has already been opened, and with create set, started
  // anew.
  return written > 0 ? 0 : 1;
}

BaseCam *TracksideCamSet::GetCurrent() { return At(current); }

void TracksideCamSet::ResetCurrent() {
  if (BaseCam *c = GetCurrent()) c->Reset();
}

BaseCam *TracksideCamSet::FindByName(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < count; ++i)
    if (StaticCam *c = At(i))
      if (CompareNoCase(c->Name(), name) == 0) return c;
  return nullptr;
}

bool TracksideCamSet::Owns(const BaseCam *camera) {
  for (int i = 0; i < count; ++i)
    if (At(i) == camera) return true;
  return false;
}

bool TracksideCamSet::SetCurrent(BaseCam *camera, bool reset) {
  if (!camera) return false;
  for (int i = 0; i < count; ++i) {
    if (At(i) != camera) continue;
    const bool changed = i != current;
    current = i;
    // A tracking camera starts afresh when it becomes current, while a static one is reset only
    // when the caller asks.
    if (IsTracking() && changed) ResetCurrent();
    if (reset) ResetCurrent();
    return true;
  }
  return false;
}

void TracksideCamSet::ClosestActivation(const Vector3 &p, int *index, float *score) {
  int best = -1;
  float bestScore = FLT_MAX;
  for (int i = 0; i < count; ++i) {
    const float s = At(i)->ActivationScore(p);
    // Lower scores win. The test on best takes the first camera whatever its score, and the strict
    // comparison keeps the earlier one on ties.
    if (best < 0 || s < bestScore) {
      best = i;
      bestScore = s;
    }
  }
  *index = best;
  *score = bestScore;
}

void TracksideCamSet::Update() {
  PreUpdate();
  if (vidMan.scene) vidMan.scene->SetCameraKind(SCENE_TRACKSIDE_CAMERA);
  Slot *viewed = CamViewedSlot();
  const Vector3 p = viewed ? viewed->vehicle.position : Vector3{0, 0, 0};
  // A temporary view freezes the choice of camera, not its movement: the current camera still
  // follows the car through PositionView below.
  if (!camMan.temporaryView) {
    StaticCam *cur = At(current);
    Vector3 d{0, 0, 0};
    // The location is added, not subtracted, so a centre stored as -100 and a car at 103 give an
    // offset of 3.
    if (cur) Vector3::Add(cur->activationLocation, p, d);
    const bool inside = cur && d.LengthSquared() <= cur->activationRadiusSquared;
    if (!inside) {
      int own, other = -1;
      float ownScore, otherScore = FLT_MAX;
      ClosestActivation(p, &own, &ownScore);
      if (partner) partner->ClosestActivation(p, &other, &otherScore);
      // The partner must be strictly better, so a tie stays with this set. An empty partner scores
      // FLT_MAX and cannot win.
      if (partner && otherScore < ownScore) {
        camMan.currentSet = partner;
        if (other >= 0 && other < partner->count) {
          partner->current = other;
          if (!IsTracking()) partner->ResetCurrent();
        }
        // The partner places the view at once, so the hand-over shows in this same update;
        // returning keeps this set from placing it again.
        partner->PositionView();
        return;
      }
      if (IsTracking()) {
        if (own < 0) own = 0;
        // The upper clamp comes second so that an empty set ends at -1, for which At gives null
        // and PositionView does nothing.
        if (own > count - 1) own = count - 1;
        const bool changed = own != current;
        current = own;
        if (changed) ResetCurrent();
      } else {
        current = own;
      }
    }
  }
  PositionView();
}

void TracksideCamSet::PositionView() {
  if (!view) return;
  StaticCam *cam = At(current);
  if (!cam) return;
  Slot *viewed = CamViewedSlot();
  Vector3 pos{0, 0, 0}, ang{0, 0, 0}, vel{0, 0, 0};
  if (viewed) {
    if (IsTracking()) {
      viewed->vehicle.graphics.GetCameraTarget(pos, ang);
    } else {
      pos = viewed->vehicle.position;
      ang = viewed->vehicle.angles;
    }
    vel = viewed->vehicle.velocity;
  }
  cam->Update(pos, ang, vel, CamRealSeconds(), CamStepSeconds());
  // Free look turns a copy, so the offset is applied afresh each time and does not build up in the
  // camera.
  Vector3 a = cam->angles;
  if (camMan.freeLook && (camMan.freeLookYaw != 0.0f || camMan.freeLookPitch != 0.0f)) {
    // The yaw is mirrored for the matrix and mirrored back below; the step undoes itself, as pi -
    // (pi - 1) is 1 again.
    a.y = CAM_PI - a.y;
    Matrix3 m;
    EulerToMatrix(a, m);
    if (camMan.freeLookYaw != 0.0f) m.RotateY(camMan.freeLookYaw, a);
    if (camMan.freeLookPitch != 0.0f) m.RotateX(camMan.freeLookPitch, a);
    a.y = CAM_PI - a.y;
  }
  view->SetPositionOrientation(cam->position.x, cam->position.y, cam->position.z, a.x, a.y, a.z);
  view->SetFieldOfView(cam->fov[0] * CAM_DEGREES, cam->fov[1] * CAM_DEGREES, 0);
  view->SetClipPlanes(cam->nearClip, cam->farClip);
  view->SetLodScale(cam->lodMultiplier);
}

}  // namespace ktrn
