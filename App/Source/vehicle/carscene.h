// The scene the cars are loaded into: the session's track scene, whose instances the cars'
// bodies and pieces are, and which the collision registry and the search grid are built from.
#pragma once

struct Scene;

namespace ktrn {

Scene *GetCarScene();
void SetCarScene(Scene *scene);

}  // namespace ktrn
