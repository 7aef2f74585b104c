// Seeds of the animation kit's readers, written by the character generator: a small skinned
// arm and its motion in every form the generator writes (LMA and FXA/FXM, versions 1.0 and 1.1).
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/zektool/genanim.h"
#include "tools/zektool/gentrack.h"

using namespace zekgen;

// The sample track's definition file on a short straight of waypoints: motion sets and objects
// of every kind the generator writes.
bool WriteAniSeed() {
  std::error_code ec;
  std::filesystem::create_directories("ani", ec);
  TrackModel m;
  for (int k = 0; k < 40; k++) {
    GenWaypoint w;
    w.pos = V3{50.0 * k, 0.0, 0.0};
    w.perp = V3{0.0, 0.0, 1.0};
    w.distance = 50.0 * k;
    m.waypoints.push_back(w);
  }
  m.mainCount = (int)m.waypoints.size();
  const std::string text = TrackAniText(m);
  FILE *f = fopen("ani/track", "wb");
  bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok = fclose(f) == 0 && ok;
  return ok;
}

bool WriteAnimSeeds() {
  if (!WriteAniSeed()) return false;
  std::error_code ec;
  std::filesystem::create_directories("anim_actor", ec);
  std::filesystem::create_directories("anim_motion", ec);
  AnimRecipe r;
  r.repositionNode = "Root";
  r.repositionMask = 1;
  const char *names[3] = {"Root", "Upper", "Lower"};
  for (int i = 0; i < 3; i++) {
    AnimNodeSpec n;
    n.name = names[i];
    if (i > 0) n.parent = names[i - 1], n.pos[0] = 1.0f, n.hasBox = true, n.box[0] = 1.0f, n.box[3] = 0.2f;
    r.nodes.push_back(n);
  }
  AnimMotionSpec m;
  AnimPartSpec p;
  p.node = "Lower";
  p.rot = {AnimKeySpec{0, {0, 0, 1, 0, 0}}, AnimKeySpec{1, {0, 0, 1, 90, 0}}};
  p.pos = {AnimKeySpec{0, {1, 0, 0, 0, 0}}, AnimKeySpec{0.5f, {1, 0.2f, 0, 0, 0}}};
  m.parts.push_back(p);
  r.motions.push_back(m);
  bool ok = true;
  for (int minor = 0; minor <= 1; minor++) {
    for (bool lma : {true, false}) {
      r.minor = r.motions[0].minor = minor;
      r.file = lma ? "a.lma" : "a.fxa";
      r.motions[0].file = lma ? "m.lma" : "m.fxm";
      const std::string tag = std::string(lma ? "lma" : "fx") + "1" + std::to_string(minor);
      for (const auto &[folder, bytes] :
           {std::make_pair(std::string("anim_actor/"), BuildAnimActor(r)),
            std::make_pair(std::string("anim_motion/"), BuildAnimMotion(r, r.motions[0]))}) {
        FILE *f = fopen((folder + tag).c_str(), "wb");
        ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && ok;
        if (f) ok = fclose(f) == 0 && ok;
      }
    }
  }
  return ok;
}
