#include "presentation/render.h"

#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "presentation/vidman.h"
#include "shell/trace.h"

namespace ktrn {

GRes Render::Init() {
  TRACE(2, "Entered Render::Init()");
  // The views of a scene file start inactive; until cameras place one, the track's MAINVIEW
  // shows the race from where the file put it.
  if (Scene *scene = vidMan.scene) {
    if (View *view = scene->FindView("MAINVIEW", nullptr)) view->SetActive(true);
    else TRACE(1, "The track scene has no MAINVIEW");
  }
  return 0;
}

GRes Render::Restart() {
  TRACE(2, "Entered Render::Restart()");
  return 0;
}

void Render::Update() {
  // The frame's scenes are drawn; VidMan::Update shows the picture.
  if (vidMan.scene) Scene::RenderAll(false);
}

GRes Render::Post() {
  TRACE(2, "Entered Render::Post()");
  return 0;
}

}  // namespace ktrn
