// The drawing side's table of the simulation's events: each becomes a particle effect, a mark,
// a view or a character of the presentation. The composition root installs it in the game.
#pragma once
#include "vehicle/simevents.h"

namespace ktrn {

class PresentationEvents : public SimEvents {
public:
  bool WheelEmits(const SurfaceEffect &surface, const float *levels) override;
  void WheelEffects(SurfaceEffect &surface, const float *levels, WheelEmitterState &state, float time,
                    const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot) override;
  void EngineEffects(const float smoke[3], EngineEmitterState &state, float time, const float point[3],
                     const float velocity[3], int slot) override;
  void BodyPointEffects(ExhaustState &exhaust, float time, const float point[3], const float orientation[9],
                        const float velocity[3], int slot) override;
  void Sparks(const float point[3], int count, const float velocity[3], int spread, const HTreeLeaf *hint) override;
  void SkidMarks(SurfaceEffect &surface, SkidMarkState &trail, const float contact[3], const float up[3]) override;
  // The burst itself is spawned by the car's graphics from the effect they are handed back.
  void ContactBurst(const ContactEffect &) override {}
  void ClearStrips(int type) override;
  void Strip(int type, const EffectStripEnd &a, const EffectStripEnd &b) override;
  void ToggleRacingLine() override;
  void LoadingProgress(float fraction) override;
  void StartView() override;
  void PitView(bool on, bool leftHandedPits) override;
  int ViewedCarViewMode() override;
  bool WallSkidsShown() override;
  void CornerSign(int slot, int trigger) override;
  void PitMarshalFor(Slot *owner) override;
  int PitBoxSign(const char *material, const char *first, const char *second, const char *third,
                 Scene *scene) override;
};

extern PresentationEvents presentationEvents;  // defined in globals.cpp

}  // namespace ktrn
