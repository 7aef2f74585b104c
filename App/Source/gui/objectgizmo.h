// The 3D view of the menus: a scene drawn inside the gizmo's rectangle (the car of the garage
// and showroom pages). Every 3D view of the front end shares one loaded scene, named by the
// CAPTION2 of the view that asked for it last; the scene stays across page changes until a view
// asks for another file, a scene holder releases it, or a 3D view is destroyed.
#pragma once
#include <string>

#include "gui/gizmo.h"

struct Scene;
struct View;

namespace ktrn {

// The scene the 3D views show (null when none) and the file it was asked for.
extern Scene *currentScene;
extern std::string currentSceneName;

class ObjectGizmo : public Gizmo {
public:
  View *view = nullptr;  // the scene's first view, null until a scene is loaded
  // The load of the shared scene `view` belongs to: a view of a scene another gizmo replaced
  // or destroyed is never used.
  unsigned viewLoad = 0;

  ObjectGizmo() = default;
  // Destroys the shared scene.
  ~ObjectGizmo() override;
  // The scene rendered into the rectangle; the by-reference rectangle is the gizmo's. 0.
  /*  6 */ int DrawContent(int &top, int &bottom, int &left, int &right) override;
  // Destroys the shared scene when there is one; true.
  /* 22 */ bool ReleaseScene() override;
  /* 23 */ void OnPageShow() override;
  /* 33 */ int OnPress() override { return 0; }
  /* 34 */ int OnRelease() override { return 0; }
  /* 35 */ int OnHeld() override { return 0; }
  /* 36 */ int OnPressed() override { return 0; }
  /* 37 */ int OnReleased() override { return 0; }
  // Registers the gizmo as a scene holder with its manager. 0.
  /* 38 */ int Refresh() override;
  // Loads CAPTION2 when it differs from the file asked for last. 0.
  /* 39 */ int Tick() override;
  // Loads the file asked for after every holder let its scene go; true when it failed.
  /* 41 */ virtual bool LoadScene();
  /* 42 */ virtual void OnSceneLoaded() {}
};

}  // namespace ktrn
