// A table of the simulation's events for tests: installed for its lifetime in place of the one
// before it, it passes every event on to that one (the drawing side's, in a test program), so a
// test that overrides an entry to note the event still sees what the effects made of it.
// Made with passOn false it passes nothing on: the simulation then runs with nothing shown, and
// every wheel counts as emitting, so the test hears each wheel the simulation would tell.
#pragma once
#include "vehicle/simevents.h"

namespace ktrn {

class PassingEvents : public SimEvents {
public:
  explicit PassingEvents(bool passOn = true) : before(simEvents), next(passOn ? simEvents : nullptr) {
    simEvents = this;
  }
  virtual ~PassingEvents() { simEvents = before; }
  PassingEvents(const PassingEvents &) = delete;
  PassingEvents &operator=(const PassingEvents &) = delete;

  bool WheelEmits(const SurfaceEffect &s, const float *levels) override {
    return next ? next->WheelEmits(s, levels) : true;
  }
  void WheelEffects(SurfaceEffect &s, const float *levels, WheelEmitterState &state, float time,
                    const float position[3], const float velocity[3], const HTreeLeaf *leaf, int slot) override {
    if (next) next->WheelEffects(s, levels, state, time, position, velocity, leaf, slot);
  }
  void EngineEffects(const float smoke[3], EngineEmitterState &state, float time, const float point[3],
                     const float velocity[3], int slot) override {
    if (next) next->EngineEffects(smoke, state, time, point, velocity, slot);
  }
  void BodyPointEffects(ExhaustState &exhaust, float time, const float point[3], const float orientation[9],
                        const float velocity[3], int slot) override {
    if (next) next->BodyPointEffects(exhaust, time, point, orientation, velocity, slot);
  }
  void Sparks(const float point[3], int count, const float velocity[3], int spread, const HTreeLeaf *hint) override {
    if (next) next->Sparks(point, count, velocity, spread, hint);
  }
  void SkidMarks(SurfaceEffect &s, SkidMarkState &trail, const float contact[3], const float up[3]) override {
    if (next) next->SkidMarks(s, trail, contact, up);
  }
  void ContactBurst(const ContactEffect &e) override {
    if (next) next->ContactBurst(e);
  }
  void ClearStrips(int type) override {
    if (next) next->ClearStrips(type);
  }
  void Strip(int type, const EffectStripEnd &a, const EffectStripEnd &b) override {
    if (next) next->Strip(type, a, b);
  }
  void ToggleRacingLine() override {
    if (next) next->ToggleRacingLine();
  }
  void LoadingProgress(float fraction) override {
    if (next) next->LoadingProgress(fraction);
  }
  void StartView() override {
    if (next) next->StartView();
  }
  void PitView(bool on, bool leftHandedPits) override {
    if (next) next->PitView(on, leftHandedPits);
  }
  int ViewedCarViewMode() override { return next ? next->ViewedCarViewMode() : 0; }
  void CornerSign(int slot, int trigger) override {
    if (next) next->CornerSign(slot, trigger);
  }
  void PitMarshalFor(Slot *owner) override {
    if (next) next->PitMarshalFor(owner);
  }
  int PitBoxSign(const char *material, const char *first, const char *second, const char *third,
                 Scene *scene) override {
    return next ? next->PitBoxSign(material, first, second, third, scene) : -1;
  }

private:
  SimEvents *before;
  SimEvents *next;
};

}  // namespace ktrn
