/*
 * Passes the simulation's events on to the managers that show them: particle effects and marks to
 * specialFX, views to camMan, the loading picture to vidMan, and signs and the pit marshal to
 * their own modules. The object keeps no state of its own. Emitter, exhaust and trail states
 * belong to the caller and go through by reference, so what an effect writes there is found again
 * when the caller passes the same object.
 */
#include "presentation/presentationevents.h"

#include "characters/pitmarshal.h"
#include "presentation/camman.h"
#include "presentation/cornersigns.h"
#include "presentation/particlesystem.h"
#include "presentation/specialfx.h"
#include "presentation/vehicleskin.h"
#include "presentation/vidman.h"

namespace ktrn {

bool PresentationEvents::WheelEmits(const SurfaceEffect &surface, const float *levels) {
  return specialFX.HasWheelEmission(&surface, levels);
}

void PresentationEvents::WheelEffects(SurfaceEffect &surface, const float *levels, WheelEmitterState &state,
                                      float time, const float position[3], const float velocity[3],
                                      const HTreeLeaf *leaf, int slot) {
  specialFX.EmitWheelEffects(&surface, levels, state, time, position, velocity, leaf, slot);
}

void PresentationEvents::EngineEffects(const float smoke[3], EngineEmitterState &state, float time,
                                       const float point[3], const float velocity[3], int slot) {
  specialFX.EmitEngineEffects(smoke, state, time, point, velocity, slot);
}

void PresentationEvents::BodyPointEffects(ExhaustState &exhaust, float time, const float point[3],
                                          const float orientation[9], const float velocity[3], int slot) {
  specialFX.EmitBodyPointEffects(exhaust, time, point, orientation, velocity, slot);
}

void PresentationEvents::Sparks(const float point[3], int count, const float velocity[3], int spread,
                                const HTreeLeaf *hint) {
  // Without a spark system the burst is simply dropped, so the caller need not ask beforehand.
  if (ParticleSystem *sparks = specialFX.Shortcut(REACTION_SPARK))
    sparks->SpawnParticles(point, count, velocity, spread, hint);
}

void PresentationEvents::SkidMarks(SurfaceEffect &surface, SkidMarkState &trail, const float contact[3],
                                   const float up[3]) {
  specialFX.AddSkidMarks(&surface, trail, contact, up);
}

void PresentationEvents::ClearStrips(int type) { specialFX.ClearEffect(type); }

void PresentationEvents::Strip(int type, const EffectStripEnd &a, const EffectStripEnd &b) {
  specialFX.EmitEffect(type, a, b);
}

void PresentationEvents::ToggleRacingLine() { specialFX.ToggleRacingLine(); }

void PresentationEvents::LoadingProgress(float fraction) { vidMan.DrawLoadingScreen(false, fraction); }

void PresentationEvents::StartView() { camMan.SelectStartView(); }

void PresentationEvents::PitView(bool on, bool leftHandedPits) {
  // The side of the pits matters only on entering, where it picks mode 10 or 9; on leaving it is
  // ignored and the camera manager goes back to the mode it remembered.
  if (on)
    camMan.EnterPitView(leftHandedPits ? 10 : 9);
  else
    camMan.RestorePreviousMode();
}

// ApplyWallSkidRecord makes the same test before it lays a mark, so false here means a wall-skid
// record would leave nothing on this node.
bool PresentationEvents::WallSkidsShown() { return specialFX.Shortcut(REACTION_WALLSKID) != nullptr; }

int PresentationEvents::ViewedCarViewMode() { return camMan.GetViewedCarViewMode(); }

void PresentationEvents::CornerSign(int slot, int trigger) { cornerSigns.OnTrigger(slot, trigger); }

void PresentationEvents::PitMarshalFor(Slot *owner) { PlacePitMarshalFor(owner); }

int PresentationEvents::PitBoxSign(const char *material, const char *first, const char *second, const char *third,
                                   Scene *scene) {
  // The result goes back unchanged; SkySet::ApplySkyTexture counts 0 to 2 from the same call as a
  // loaded texture.
  return ApplyMaterialTextures(material, 0, first, second, third, scene);
}

}  // namespace ktrn
