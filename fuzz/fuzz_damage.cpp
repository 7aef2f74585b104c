// A car's saved damage as a save-state file brings it back: the input is the stored form of a
// damage snapshot (the piece states, every part's events, the headlight request). A form of
// another length is refused; one of the right length (the input cut or padded to it) is
// restored onto a small car body. Whatever the numbers, every vertex stays a number and within
// the body's limit of where it was built, each part holds at most the event list's room, and
// what is restored, captured and restored again reads back the same.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "tests/app/presentation/small_body.h"
#include "presentation/vehgraphics.h"
#include "presentation/vidman.h"

using namespace ktrn;

namespace {

VehGraphics &Car() {
  static VehicleView view;
  static VehicleShape shape;
  static VehicleEffectLevels levels;
  static VehGraphics g(view, shape, levels);
  return g;
}

void CheckBody(const VehGraphics &g) {
  if (g.deformableCount != 1) Fuzz_Fail("the body lost its part");
  const DeformablePart &d = g.deformable[0];
  if (d.eventCount < 0 || d.eventCount > DAMAGE_EVENTS) Fuzz_Fail("an event count beyond the list");
  for (int i = 0; i < d.vertexCount; ++i) {
    const DeformableVertex &v = d.vertices[i];
    float p[3];
    memcpy(p, v.vertex, sizeof p);
    double o2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(p[k])) Fuzz_Fail("a vertex that is not a number");
      o2 += (double(p[k]) - v.rest[k]) * (double(p[k]) - v.rest[k]);
    }
    if (std::sqrt(o2) > smallbody::kLimit * 1.001 + 1e-6) Fuzz_Fail("a vertex beyond its limit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DamageSnapshot s;
  const bool read = s.Read(data, int(size < 100000 ? size : 100000));
  if (read != (size == size_t(DAMAGE_SNAPSHOT_BYTES))) Fuzz_Fail("a form of the wrong length was read, or the right one refused");
  std::vector<uint8_t> form(DAMAGE_SNAPSHOT_BYTES, 0);
  memcpy(form.data(), data, size < form.size() ? size : form.size());
  if (!s.Read(form.data(), int(form.size()))) Fuzz_Fail("a form of the right length was refused");
  for (int32_t state : s.pieceStates)
    if (state != 0 && state != 1) Fuzz_Fail("a piece state other than on or off");

  VehGraphics &g = Car();
  smallbody::Build(g);
  frameClocks.gameClock = 30.0;
  g.RestoreDamage(s);
  CheckBody(g);

  // Captured and restored again, the body is the same and so is what it saves.
  DamageSnapshot first;
  g.CaptureDamage(first);
  std::vector<uint8_t> once(DAMAGE_SNAPSHOT_BYTES), twice(DAMAGE_SNAPSHOT_BYTES);
  first.Write(once.data());
  std::vector<uint8_t> shape(smallbody::kVertices * smallbody::kStride);
  memcpy(shape.data(), smallbody::VertexBytes(), shape.size());
  DamageSnapshot back;
  if (!back.Read(once.data(), int(once.size()))) Fuzz_Fail("a written form was refused");
  smallbody::Build(g);
  g.RestoreDamage(back);
  CheckBody(g);
  DamageSnapshot second;
  g.CaptureDamage(second);
  second.Write(twice.data());
  if (once != twice) Fuzz_Fail("a restored damage saves differently the second time");
  if (memcmp(shape.data(), smallbody::VertexBytes(), shape.size()) != 0)
    Fuzz_Fail("a restored damage looks different the second time");
  return 0;
}
