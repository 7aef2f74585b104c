#include "gui/objectgizmo.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/sprite.h"
#include "presentation/vidman.h"
#include "shell/trace.h"

namespace ktrn {

Scene *currentScene = nullptr;
std::string currentSceneName;

namespace {

unsigned sceneLoads = 0;  // counts every load of the shared scene

GuiManager *ManagerOf(const Gizmo *g) { return g->manager ? g->manager : guiManager; }

// Destroys the shared scene. Its file name is forgotten with it, so that a view showing that
// file again loads it afresh; a name whose load failed stays, so the failure is not retried.
bool DestroyCurrentScene() {
  if (!currentScene) return false;
  Scene::Destroy(currentScene);
  currentScene = nullptr;
  currentSceneName.clear();
  return true;
}

}  // namespace

ObjectGizmo::~ObjectGizmo() {
  if (GuiManager *m = ManagerOf(this)) {
    std::vector<Gizmo *> &holders = m->sceneGizmos;
    holders.erase(std::remove(holders.begin(), holders.end(), static_cast<Gizmo *>(this)), holders.end());
    m->ReleaseScenes();
  }
  DestroyCurrentScene();
}

int ObjectGizmo::Refresh() {
  GuiManager *m = ManagerOf(this);
  if (m && std::find(m->sceneGizmos.begin(), m->sceneGizmos.end(), this) == m->sceneGizmos.end())
    m->RegisterSceneGizmo(this);
  return 0;
}

int ObjectGizmo::Tick() {
  if (currentSceneName != captions[1]) {
    currentSceneName = captions[1];
    LoadScene();
  }
  return 0;
}

bool ObjectGizmo::LoadScene() {
  if (currentSceneName.empty()) return false;
  const std::string file = currentSceneName;
  if (GuiManager *m = ManagerOf(this)) m->ReleaseScenes();
  DestroyCurrentScene();
  view = nullptr;
  currentSceneName = file;
  Scene *scene = nullptr;
  if (Scene::Create(&scene, file.c_str(), 0) != 0) {
    char message[ENGINE_ERROR_SIZE];
    Engine::GetLastError(nullptr, message, sizeof message);
    TRACE(1, "VOSK error loading scene file %s: %s", file.c_str(), message);
    if (scene) Scene::Destroy(scene);
    return true;
  }
  currentScene = scene;
  view = scene->GetView(0);
  viewLoad = ++sceneLoads;
  captions[1] = file;
  if (view) {
    view->SetPositionOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // The race's render traversal leaves an inactive view alone; this gizmo turns it on only
    // while it draws it.
    view->SetActive(false);
  }
  OnSceneLoaded();
  return false;
}

bool ObjectGizmo::ReleaseScene() {
  DestroyCurrentScene();
  view = nullptr;
  return true;
}

void ObjectGizmo::OnPageShow() {
  if (currentScene) return;
  if (GuiManager *m = ManagerOf(this)) m->ReleaseScenes();
  Refresh();
}

int ObjectGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (!currentScene) return 0;
  if (!view || viewLoad != sceneLoads) {
    view = currentScene->GetView(0);
    viewLoad = sceneLoads;
  }
  if (!view) return 0;
  const float menuW = (float)MENU_WIDTH, menuH = (float)MENU_HEIGHT;
  view->SetViewport((float)left / menuW, (float)top / menuH, (float)(right - left) / menuW, (float)(bottom - top) / menuH,
                    VIEWPORT_FRACTIONS);
  const bool wasInScene = vidMan.BeginScene();
  view->SetActive(true);
  Scene::RenderAll(false);
  view->SetActive(false);
  // A scene the front end's frame had open stays open for the rest of its drawing.
  if (!wasInScene) vidMan.EndScene();
  int w = 0, h = 0;
  GuiRenderer::GetScreenSize(&w, &h);
  view->SetRenderTarget(GuiRenderer::GetScreen(), w, h);
  view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, VIEWPORT_FRACTIONS);
  view->UpdateMatrices(0x11E);
  return 0;
}

}  // namespace ktrn
