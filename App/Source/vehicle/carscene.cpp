/*
 * Holds one scene pointer, null until SetCarScene stores one here.
 */
#include "vehicle/carscene.h"

namespace ktrn {

namespace {

Scene *carScene = nullptr;

}  // namespace

Scene *GetCarScene() { return carScene; }
void SetCarScene(Scene *scene) { carScene = scene; }

}  // namespace ktrn
