/*
 * Poses mesh parts from keyframes and draws screen-clipped lines, two services that share no
 * state. Apply reads the channels of an AnimData the track does not own and writes each target's
 * matrix and position, so the data must outlive its use by the track. Line drawing clips copies,
 * packs the survivors into flat records and passes them to the renderer in one call.
 */
#include "engine/scene/animtrack.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/list.h"
#include "engine/scene/mesh.h"
#include "engine/scene/renderer.h"
#include "engine/scene/scene.h"
#include "engine/scene/surface.h"
#include "engine/scene/transform.h"

AnimData::AnimData() : flags(0), duration(0.0f), channelCount(0), channels(nullptr) { memset(name, 0, sizeof name); }

AnimData::~AnimData() { Free(); }

// The flags must still describe the layout the channels were allocated with, as they decide which
// arrays are deleted. Resetting the pointer and count makes a second call harmless.
void AnimData::Free() {
  if (channels) {
    for (int i = 0; i < channelCount; i++) {
      if (flags & ANIMDATA_KEYS) delete[] channels[i].keys;
      if (flags & ANIMDATA_ENTRIES) delete[] channels[i].entries;
    }
    delete[] channels;
  }
  channels = nullptr;
  channelCount = 0;
}

AnimTrack::AnimTrack() : flags(0), currentKey(0), targetCount(0), targets(nullptr), data(nullptr) {}

AnimTrack::~AnimTrack() { delete[] targets; }

void AnimTrack::Apply(Mesh *mesh, float time) {
  // Written as a negated comparison so that a NaN duration is refused along with zero and negative
  // ones.
  if (!data || !(data->duration > 0.0f)) return;
  const float duration = data->duration;
  if (time > duration) time = duration;
  for (int t = 0; t < targetCount && targets; t++) {
    AnimTarget &target = targets[t];
    const int channel = (int)(target.channelWord & 0xFF);
    // A target naming no channel, or one the data lacks, is left where it is.
    if (channel == ANIMTARGET_NO_CHANNEL || channel >= data->channelCount || !data->channels) continue;
    const AnimChannel &c = data->channels[channel];
    if (c.keyCount < 1 || !c.keys) continue;
    // The index assumes keys spaced duration / keyCount apart. With duration 2 and keys at 0, 0.5,
    // 1 and 1.5, time 1.25 gives 2.5, so k = 2, next = 3 and f = 0.25 / 0.5 = 0.5. Time 2 gives 4,
    // which is pulled back to key 3.
    int k = (int)(time / duration * (float)c.keyCount);
    if (k < 0) k = 0;
    int next;
    if (k >= c.keyCount) {
      k = next = c.keyCount - 1;
    } else if (k < c.keyCount - 1) {
      next = k + 1;
    } else {
      // On the last key both ends are the same, so span and f are 0 and the pose holds.
      next = k;
    }
    // One field serves all targets, so it ends with the key of the last one posed.
    currentKey = k;
    const AnimKey &a = c.keys[k], &b = c.keys[next];
    const float span = b.time - a.time;
    const float f = span != 0.0f ? (time - a.time) / span : 0.0f;
    float q[4];
    MathLib::Slerp(a.rotation, b.rotation, f, q);
    memset(target.matrix, 0, sizeof target.matrix);
    QuaternionToMatrix4(q, target.matrix);
    target.matrix[15] = 1.0f;
    for (int i = 0; i < 3; i++) target.position[i] = a.position[i] + (b.position[i] - a.position[i]) * f;
  }
  flags |= ANIMTRACK_APPLIED;
  if (mesh && mesh->instance) mesh->instance->flags |= INSTANCE_MOVED;
}

AnimTrack *AnimTrackSet::FindTrack(Mesh *mesh, const char *name) {
  if (!mesh || !mesh->animTracks || !name) return nullptr;
  for (PtrListNode *n = mesh->animTracks->head; n; n = n->next) {
    AnimTrack *t = static_cast<AnimTrack *>(n->item);
    if (t->data && strcmp(t->data->name, name) == 0) return t;
  }
  return nullptr;
}

void AnimTrackSet::Bind(Mesh *mesh, AnimTrack *track, float time) {
  if (track) track->Apply(mesh, time);
}

// One edge: the signed distance outside it (above 0: outside) of a point.
static bool ClipEdge(ScreenLine *l, int axis, float limit, bool upper) {
  auto outside = [&](const float *p) { return upper ? p[axis] - limit : limit - p[axis]; };
  const float da = outside(l->a), db = outside(l->b);
  if (da > 0.0f && db > 0.0f) return false;
  if (da <= 0.0f && db <= 0.0f) return true;
  // Exactly one end is outside here, so da - db cannot be zero. Clipping x = -10 to 30 at the
  // lower limit 0 gives da = 10, db = -30 and t = 0.25, which lands on x = 0.
  float *moved = da > 0.0f ? l->a : l->b;
  const float t = da / (da - db);  // where the line meets the edge, from a
  const float x = l->a[0] + (l->b[0] - l->a[0]) * t, y = l->a[1] + (l->b[1] - l->a[1]) * t;
  moved[0] = x;
  moved[1] = y;
  // Puts the end exactly on the edge, removing any rounding error from the interpolation.
  moved[axis] = limit;
  return true;
}

// Stops at the first edge that rejects the line, which earlier edges may already have shortened.
bool ClipLineToScreen(ScreenLine *line, float width, float height) {
  return ClipEdge(line, 0, 0.0f, false) && ClipEdge(line, 0, width, true) && ClipEdge(line, 1, 0.0f, false) &&
         ClipEdge(line, 1, height, true);
}

int DrawSurfaceScreenLines(Surface *surface, const ScreenLine *lines, uint32_t colour, int count) {
  if (!surface || !lines || count <= 0 || !renderer) {
    if (surface) surface->flags &= ~SURFACE_CURRENT;
    return 0;
  }
  const float w = (float)renderer->screenWidth, h = (float)renderer->screenHeight;
  std::vector<float> records;
  records.reserve((size_t)count * 8);
  int kept = 0;
  for (int i = 0; i < count; i++) {
    ScreenLine l = lines[i];
    if (!ClipLineToScreen(&l, w, h)) continue;
    float rec[8] = {l.a[0], l.a[1], l.a[2], l.b[0], l.b[1], l.b[2], 0.0f, 0.0f};
    // Copies the colour's bits unchanged into the float slots, one per end; a conversion to float
    // would alter them.
    memcpy(&rec[6], &colour, 4);
    memcpy(&rec[7], &colour, 4);
    records.insert(records.end(), rec, rec + 8);
    kept++;
  }
  // kept counts the lines left after clipping, even when the surface is no render target and
  // nothing is sent.
  if (kept > 0 && (surface->flags & SURFACE_RENDER_TARGET)) renderer->DrawScreenLines(nullptr, records.data(), colour, kept);
  surface->flags &= ~SURFACE_CURRENT;
  return kept;
}
