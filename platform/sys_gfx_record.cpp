// The recording graphics device: answers adapter questions from a description, keeps a back
// and a front buffer in memory (clears and presents act on them, so grabs can be checked),
// logs every device call with its arguments and plays the scripted results.
#include "platform/sys_gfx.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Log arguments are 32-bit words, so a float is stored by its bit pattern: 1.0f becomes
// 0x3F800000. The memcpy keeps this within the aliasing rules, which a pointer cast would break.
uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
// The inverse of Bits. Line uses it to get back exactly the value that was passed to the device,
// with no rounding on the way through the log.
float Float(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}
// Gives formats 1 to 31 one bit each, so format 5 is 0x20. Any other number yields 0, which makes
// a set test such as `set & FormatBit(f)` fail and keeps the shift below the width of the word.
uint32_t FormatBit(int format) { return format > 0 && format < 32 ? 1u << format : 0; }

// What a logged surface argument was.
enum { SURF_NONE, SURF_BACK, SURF_DEPTH, SURF_SYSTEM, SURF_TARGET };
// Indexed by the SURF_ values above, so both lists must keep the same order. Line also checks the
// index against 5 before using it; a new kind needs that bound raised too.
const char *const kSurfaceNames[] = {"null", "backbuffer", "depth", "system", "target"};

class RecTexture;

// Writes a colour into one pixel of a colour format (the bytes the format keeps of it).
void PackPixel(uint8_t *at, int format, uint32_t c) {
  // The colour comes in as A8R8G8B8, with alpha in the top byte. Each part ends up in 0..255,
  // which the shifts below rely on to stay within their own bits.
  const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  uint16_t v;
  switch (format) {
    case SYS_GFX_A8R8G8B8:
    // Both 32-bit formats take the word whole, so the X8 format keeps the alpha byte as well.
    case SYS_GFX_X8R8G8B8: memcpy(at, &c, 4); return;
    case SYS_GFX_R8G8B8: at[0] = (uint8_t)b; at[1] = (uint8_t)g; at[2] = (uint8_t)r; return;
    // Low bits are cut off, not rounded. 0xFFFF8000 has r 255, g 128, b 0, which gives 31, 32 and
    // 0 and packs to 0xFC00.
    case SYS_GFX_R5G6B5: v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
    case SYS_GFX_X1R5G5B5:
    // Alpha shrinks to its top bit, so 0x80 and above sets bit 15 and 0x7F clears it. The X1
    // format stores that bit too.
    case SYS_GFX_A1R5G5B5: v = (uint16_t)(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); break;
    // Each part keeps its upper four bits: 0x80FF8040 becomes 0x8F84.
    case SYS_GFX_A4R4G4B4: v = (uint16_t)(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)); break;
    // A format with no case here leaves the pixel's bytes as they were. It has to return, because
    // v has no value on this path.
    default: return;
  }
  // Only the 16-bit formats get here, since the wider ones have already returned. The copy makes
  // no demand on the alignment of the address.
  memcpy(at, &v, 2);
}

// One class serves every surface kind, and the kind decides where the pixels live. Back and front
// buffers hold one A8R8G8B8 word per pixel whatever their format says, system surfaces hold their
// format's bytes, targets are written through external, and depth surfaces hold no pixels at all.
class RecSurface : public SysGfxSurface {
public:
  SysGfxRecorder *owner;
  // A SURF_ value. The front buffer is made as SURF_BACK too, because it stores its pixels in the
  // same way.
  int kind;
  // Starts at 1 for whoever created the surface. The object deletes itself when the count reaches
  // 0.
  int refs;
  int width, height, format;
  std::vector<uint32_t> pixels;  // A8R8G8B8 for the back and front buffers; the format's bytes otherwise
  uint8_t *external;             // a target's pixels (its own or its texture's level 0), in its format
  int externalPitch;
  RecTexture *texture;           // the texture a target level belongs to (a reference held)

  RecSurface(SysGfxRecorder *o, int k, int w, int h, int f)
      : owner(o), kind(k), refs(1), width(w), height(h), format(f), external(nullptr), externalPitch(0),
        texture(nullptr) {
    if (kind == SURF_BACK) pixels.assign((size_t)w * (size_t)h, 0);
    // The vector holds 32-bit words, so the byte count is rounded up: 6 bytes take (6 + 3) / 4 = 2
    // words.
    if (kind == SURF_SYSTEM || kind == SURF_TARGET) pixels.assign((Sys_GfxLevelBytes(f, w, h) + 3) / 4, 0);
    if (kind == SURF_TARGET) {
      // This points into the surface's own vector, so pixels must not be resized afterwards unless
      // external is set again, as GetTargetSurface does.
      external = reinterpret_cast<uint8_t *>(pixels.data());
      externalPitch = Sys_GfxRowBytes(f, w);
    }
    // Counted here and taken back in Release when the last reference goes, so the recorder's count
    // shows surfaces that are still held.
    owner->liveSurfaces++;
  }
  int AddRef() override { return ++refs; }
  int Release() override;
  int Width() const override { return width; }
  int Height() const override { return height; }
  int Format() const override { return format; }
  void *Pixels(int *pitch) override {
    // Only system surfaces hand out their memory. For the other kinds the answer is null and pitch
    // is left untouched.
    if (kind != SURF_SYSTEM) return nullptr;
    if (pitch) *pitch = Sys_GfxRowBytes(format, width);
    return pixels.data();
  }
  // There is no bounds check here. Both callers, Fill and UpdateSurface, clip to the surface's
  // size before they call it.
  void Put(int x, int y, uint32_t colour) {
    // With external set, the address is built from the byte pitch and the bytes per pixel, so in a
    // 16-bit format x = 3 lies 6 bytes into the row. Without it, pixels is indexed by whole words.
    if (external) PackPixel(external + (size_t)y * externalPitch + (size_t)x * (Sys_GfxFormatBits(format) / 8), format, colour);
    else pixels[(size_t)y * width + x] = colour;
  }
};

// A texture kept in ordinary memory, with one byte vector for each face and level, all allocated
// and zeroed on construction. Target surfaces point straight into these vectors, so a level's size
// has to stay fixed for the texture's lifetime. Locks are tracked per face and level.
class RecTexture : public SysGfxTexture {
public:
  SysGfxRecorder *owner;
  int refs;
  int type, width, height, depth, levels, format, pool;
  uint32_t usage;
  // Stays 0 for textures outside the default pool and for one that did not fit the budget. Release
  // can therefore subtract it without a check and gives back exactly what CreateTexture charged.
  uint32_t deviceBytes;  // held against the adapter's texture memory
  bool drawable;         // level 0 can be drawn into: a device texture of a target format
  std::vector<std::vector<uint8_t>> data;  // face * levels + level; a volume level holds its slices
  // One flag for each entry of data, under the same face * levels + level index.
  std::vector<uint8_t> locked;

  // A cube takes its height from its width, whatever height was passed. No depth is passed for a
  // volume, so it takes the larger side: 16x8 becomes 16 slices deep. The other types have a depth
  // of 1.
  RecTexture(SysGfxRecorder *o, int t, int w, int h, int lv, int f, uint32_t u, int p)
      : owner(o), refs(1), type(t), width(w), height(t == SYS_GFX_RESOURCE_CUBE ? w : h),
        depth(t == SYS_GFX_RESOURCE_VOLUME ? (w > h ? w : h) : 1), levels(lv), format(f), pool(p), usage(u),
        deviceBytes(0), drawable(false) {
    const int faces = Faces();
    data.resize((size_t)(faces * levels));
    locked.assign(data.size(), 0);
    for (int face = 0; face < faces; face++)
      for (int l = 0; l < levels; l++) {
        // A volume's depth halves with each level and stops at 1: 16 slices become 2 at level 3
        // and 1 from level 4 on.
        int d = depth >> l;
        if (d < 1) d = 1;
        // The size of one slice at this level times the number of slices. For types other than
        // volumes d is 1, so this is simply the level's size.
        data[(size_t)(face * levels + l)].assign(Sys_GfxLevelBytes(format, LevelSide(width, l), LevelSide(height, l)) * (size_t)d, 0);
      }
    owner->liveTextures++;
  }
  // Halves a side once per level but never goes below 1, so 64 is 8 at level 3, and 4 is still 1
  // at level 5. Long narrow textures need this, as one side reaches 1 before the other.
  static int LevelSide(int side, int level) {
    const int s = side >> level;
    return s < 1 ? 1 : s;
  }
  int Faces() const { return type == SYS_GFX_RESOURCE_CUBE ? 6 : 1; }
  // Adds up all faces and levels; CreateTexture charges this sum against the adapter's memory. At
  // 4 bytes per pixel, a 4x4 texture with 3 levels takes 64 + 16 + 4 = 84 bytes, and a cube of
  // that size six times as much.
  size_t Bytes() const {
    size_t n = 0;
    for (const auto &d : data) n += d.size();
    return n;
  }
  // Doubles as the range check for level and face: the callers test for null instead of comparing
  // the numbers themselves.
  std::vector<uint8_t> *Level(int level, int face) {
    if (level < 0 || level >= levels || face < 0 || face >= Faces()) return nullptr;
    return &data[(size_t)(face * levels + level)];
  }
  int AddRef() override { return ++refs; }
  int Release() override {
    // The count is copied first, because after `delete this` no member may be read, not even to
    // return it.
    const int left = --refs;
    if (left == 0) {
      owner->liveTextures--;
      owner->textureBytesUsed -= deviceBytes;
      delete this;
    }
    return left;
  }
  int Type() const override { return type; }
  int Width() const override { return width; }
  int Height() const override { return height; }
  int Depth() const override { return depth; }
  int Levels() const override { return levels; }
  int Format() const override { return format; }
  int Pool() const override { return pool; }
  uint32_t Usage() const override { return usage; }
  void *Lock(int level, int face, uint32_t, int *pitch) override {
    // Volumes cannot be locked; they take the same null path as a level or face out of range.
    std::vector<uint8_t> *d = type == SYS_GFX_RESOURCE_VOLUME ? nullptr : Level(level, face);
    // The null test must come first. It proves that the index into locked is in range. A level
    // that is already locked is refused until Unlock is called for it.
    if (!d || locked[(size_t)(face * levels + level)]) return nullptr;
    locked[(size_t)(face * levels + level)] = 1;
    // The pitch belongs to the level asked for, not to level 0, so a caller has to read it again
    // for each level it locks.
    if (pitch) *pitch = Sys_GfxRowBytes(format, LevelSide(width, level));
    return d->data();
  }
  int Unlock(int level, int face) override {
    // Level is called only for its range check, which has to pass before locked is indexed.
    // Unlocking something that is not locked is an error and changes nothing.
    if (!Level(level, face) || !locked[(size_t)(face * levels + level)]) return SYS_GFX_INVALID_CALL;
    locked[(size_t)(face * levels + level)] = 0;
    return SYS_GFX_OK;
  }
  // Every successful call makes a new surface over the same level 0 bytes, so whatever is written
  // through one surface shows in the texture and in the others. The caller owns the reference it
  // gets.
  int GetTargetSurface(int face, SysGfxSurface **out) override {
    if (!out || !Level(0, face)) return SYS_GFX_INVALID_CALL;
    // A bad face is reported before this as an invalid call; a texture that simply cannot be drawn
    // into is reported as not available.
    if (!(usage & SYS_GFX_USAGE_RENDER_TARGET) && !drawable) return SYS_GFX_NOT_AVAILABLE;
    RecSurface *s = new RecSurface(owner, SURF_TARGET, width, height, format);
    // The constructor gave the surface pixels of its own. They are dropped, and external is
    // pointed at the texture's level 0 instead.
    s->pixels.clear();
    s->external = Level(0, face)->data();
    s->externalPitch = Sys_GfxRowBytes(format, width);
    s->texture = this;
    // Keeps the texture alive while the surface points into it, even if the caller lets the
    // texture go first. RecSurface::Release gives this reference back.
    AddRef();
    *out = s;
    return SYS_GFX_OK;
  }
};

// Defined down here because it calls into RecTexture, which has to be complete by then. Giving up
// the texture reference may destroy the texture if this surface was its last holder. It must
// happen before the delete, which takes the pointer with it.
int RecSurface::Release() {
  const int left = --refs;
  if (left == 0) {
    owner->liveSurfaces--;
    if (texture) texture->Release();
    delete this;
  }
  return left;
}

// Turns a surface argument into a word for the log, with null as SURF_NONE. The cast assumes the
// surface came from this recorder.
uint32_t SurfaceKind(SysGfxSurface *s) { return s ? (uint32_t) static_cast<RecSurface *>(s)->kind : (uint32_t)SURF_NONE; }

// A query whose answers come from the recorder's scripts, not from anything drawn. The scripts are
// shared, so several queries use them up in the order they are read. There is no reference count:
// Release deletes the object at once.
class RecQuery : public SysGfxQuery {
public:
  SysGfxRecorder *owner;
  explicit RecQuery(SysGfxRecorder *o) : owner(o) { owner->liveQueries++; }
  int Issue(uint32_t issueFlags) override {
    const uint32_t a[1] = {issueFlags};
    owner->Record(SYS_GFXOP_ISSUE_QUERY, SYS_GFX_OK, 1, a);
    return SYS_GFX_OK;
  }
  int GetData(void *data, int size, bool flush) override {
    int result = SYS_GFX_OK;
    // With queryPendingReads at 2, the first two reads return SYS_GFX_FALSE and the third gets an
    // answer. This test comes before the argument check, so a read with a null pointer also uses
    // up one pending read.
    if (owner->queryPendingReads > 0) {
      owner->queryPendingReads--;
      result = SYS_GFX_FALSE;
    } else if (!data || size < 4) {
      result = SYS_GFX_INVALID_CALL;
    } else {
      // Answers are handed out in order, and a read after the last one gives 0 instead of failing.
      uint32_t count = 0;
      if (!owner->queryResults.empty()) {
        count = owner->queryResults.front();
        owner->queryResults.erase(owner->queryResults.begin());
      }
      // Exactly four bytes are written, even if the caller's size is larger.
      memcpy(data, &count, sizeof count);
    }
    const uint32_t a[1] = {flush ? 1u : 0u};
    owner->Record(SYS_GFXOP_QUERY_DATA, result, 1, a);
    return result;
  }
  int Release() override {
    owner->liveQueries--;
    delete this;
    return 0;
  }
};

// Buffers keep their bytes, so tests can read what was uploaded.
class RecBuffer : public SysGfxBuffer {
public:
  SysGfxRecorder *owner;
  // Drawn from the recorder's nextId, which buffers, programs and declarations share, so a number
  // names one object across all three. The first is 1, which leaves 0 free to mean null in the
  // log.
  uint32_t id;
  bool index;
  std::vector<uint8_t> bytes;
  bool locked;
  RecBuffer(SysGfxRecorder *o, uint32_t i, bool isIndex, uint32_t size)
      : owner(o), id(i), index(isIndex), bytes(size, 0), locked(false) {
    owner->liveBuffers++;
  }
  int Lock(uint32_t offset, uint32_t size, uint32_t lockFlags, void **data) override {
    int result = SYS_GFX_OK;
    // Offset 0 with size 0 asks for the whole buffer. The size is replaced before logging, so the
    // log shows the real byte count.
    if (size == 0 && offset == 0) size = (uint32_t)bytes.size();
    // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. In a
    // buffer of 100 bytes, offset 90 leaves 10, and a size of 20 is refused. A call refused here
    // does not use up a scripted lock result.
    if (!data || locked || offset > bytes.size() || size > bytes.size() - offset) result = SYS_GFX_INVALID_CALL;
    else result = SysGfxRecorder::Take(owner->lockResults, SYS_GFX_OK);
    // The buffer counts as locked only on success. On failure the caller's pointer is set to null,
    // so no old address stays in it.
    if (result == SYS_GFX_OK) {
      locked = true;
      *data = bytes.data() + offset;
    } else if (data) {
      *data = nullptr;
    }
    const uint32_t a[4] = {id, offset, size, lockFlags};
    owner->Record(SYS_GFXOP_LOCK, result, 4, a);
    return result;
  }
  int Unlock() override {
    // The result has to be worked out before the flag is cleared, or every unlock would look like
    // one too many.
    const int result = locked ? SYS_GFX_OK : SYS_GFX_INVALID_CALL;
    locked = false;
    const uint32_t a[1] = {id};
    owner->Record(SYS_GFXOP_UNLOCK, result, 1, a);
    return result;
  }
  uint32_t Size() const override { return (uint32_t)bytes.size(); }
  int Release() override {
    // The id is copied into the log before the object is deleted.
    const uint32_t a[1] = {id};
    owner->Record(SYS_GFXOP_RELEASE_BUFFER, SYS_GFX_OK, 1, a);
    owner->liveBuffers--;
    delete this;
    return 0;
  }
};
// Null becomes 0, a number that no buffer has, and Line prints it as null.
uint32_t BufferId(SysGfxBuffer *b) { return b ? static_cast<RecBuffer *>(b)->id : 0u; }

// Only the number and the kind are kept; the source text is not. There is a single owner, and
// Release deletes the program straight away.
class RecProgram : public SysGfxProgram {
public:
  SysGfxRecorder *owner;
  uint32_t id;
  int kind;
  RecProgram(SysGfxRecorder *o, uint32_t i, int k) : owner(o), id(i), kind(k) { owner->livePrograms++; }
  int Kind() const override { return kind; }
  int Release() override {
    owner->livePrograms--;
    delete this;
    return 0;
  }
};
// Works like BufferId: 0 stands for no program.
uint32_t ProgramId(SysGfxProgram *p) { return p ? static_cast<RecProgram *>(p)->id : 0u; }

// Keeps just its number. The elements are checked and counted when it is created but not stored,
// so they cannot be read back from here.
class RecDeclaration : public SysGfxDeclaration {
public:
  SysGfxRecorder *owner;
  uint32_t id;
  RecDeclaration(SysGfxRecorder *o, uint32_t i) : owner(o), id(i) { owner->liveDeclarations++; }
  int Release() override {
    owner->liveDeclarations--;
    delete this;
    return 0;
  }
};

// Most methods follow one pattern: check the arguments or take a scripted result, change the
// device's own state if the call is accepted, then log the call whether it was accepted or not.
// Draws are checked and counted but put no pixels anywhere; the pictures change through clears,
// surface updates and presents.
class RecDevice : public SysGfxDevice {
public:
  SysGfxRecorder *owner;
  int adapter;
  SysGfxPresent present;
  RecSurface *back;    // the device's own reference
  RecSurface *front;   // the picture last presented
  RecSurface *target;  // a reference held while bound
  RecSurface *depth;
  SysGfxViewport viewport;
  bool inScene;
  RecBuffer *indices;  // bound (not referenced)
  // Pictures presented while keeping is off are shown but not readable, as on a device that
  // draws straight into its window.
  bool keepPictures, frontKept;

  RecDevice(SysGfxRecorder *o, int a, const SysGfxPresent &p)
      : owner(o), adapter(a), present(p), back(nullptr), front(nullptr), target(nullptr), depth(nullptr),
        inScene(false), indices(nullptr), keepPictures(true), frontKept(true) {
    owner->liveDevices++;
    MakeBuffers();
  }
  ~RecDevice() override {
    // Logged before the buffers go, while the recorder's lists still describe a live device.
    // Surfaces that a caller still holds outlive the device and stay in the live count.
    owner->Record(SYS_GFXOP_RELEASE_DEVICE, SYS_GFX_OK, 0, nullptr);
    DropBuffers();
    owner->liveDevices--;
  }

  // Leaves the back buffer with two references, one for back and one for target. Reset relies on
  // that number when it looks for references held by others.
  void MakeBuffers() {
    back = new RecSurface(owner, SURF_BACK, present.width, present.height, present.backFormat);
    // The front buffer is labelled A8R8G8B8 whatever the back format is, which matches how both
    // store their pixels. Present can then copy the vector as it stands.
    front = new RecSurface(owner, SURF_BACK, present.width, present.height, SYS_GFX_A8R8G8B8);
    target = back;
    back->AddRef();
    viewport = {0, 0, present.width, present.height, 0.0f, 1.0f};
  }
  // Gives back the device's references and leaves the pointers null. Because back and front are
  // used without a null test, it may run only while they exist, and a device that lives on must
  // call MakeBuffers next, as Reset does.
  void DropBuffers() {
    if (depth) depth->Release();
    depth = nullptr;
    if (target) target->Release();
    target = nullptr;
    back->Release();
    front->Release();
    back = front = nullptr;
  }
  // Returns the result it was given, so a method can log and return in one statement. Record keeps
  // no more than six words, so longer arguments go into extra first and only their position is
  // passed here.
  int Log(int op, int result, std::initializer_list<uint32_t> args) {
    owner->Record(op, result, (int)args.size(), args.begin());
    return result;
  }

  int GetCaps(SysGfxCaps *caps) override {
    const SysGfxRecordAdapter *a = owner->Adapter(adapter);
    if (!caps || !a) return SYS_GFX_INVALID_CALL;
    *caps = a->caps;
    return SYS_GFX_OK;
  }
  // Compares before subtracting, so the unsigned difference cannot wrap. With a budget of 128 MB
  // and 4 MB in use it gives 124 MB. The question itself is not logged.
  uint32_t AvailableTextureMemory() override {
    const SysGfxRecordAdapter *a = owner->Adapter(adapter);
    return a && a->textureMemory > owner->textureBytesUsed ? a->textureMemory - owner->textureBytesUsed : 0;
  }
  int CooperativeLevel() override {
    // Takes the next scripted level, or OK once the script has run out.
    return Log(SYS_GFXOP_COOPERATIVE_LEVEL, SysGfxRecorder::Take(owner->cooperativeLevels, SYS_GFX_OK), {});
  }
  int Reset(const SysGfxPresent &p) override {
    // The scripted result is used up even if the checks below then refuse the reset. A scripted
    // failure leaves the buffers and the settings as they were.
    int result = SysGfxRecorder::Take(owner->resetResults, SYS_GFX_OK);
    // A reset needs every surface of the device let go, except the back buffer and the
    // target that is the back buffer.
    const int ownRefs = (target == back ? 2 : 1);
    // While the back buffer is also the target, the device itself accounts for 2 references. A
    // caller still holding it from GetBackBuffer makes that 3, and the reset is refused. So does
    // any bound depth surface or a target other than the back buffer.
    if (result == SYS_GFX_OK && (back->refs > ownRefs || depth || (target && target != back)))
      result = SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK) {
      // The old buffers go first, then the new size is stored, because MakeBuffers reads it from
      // present. The new pictures start at 0, and the viewport covers the whole buffer again.
      DropBuffers();
      present = p;
      MakeBuffers();
      keepPictures = frontKept = true;
    }
    // Logs the settings asked for, also when the reset was refused.
    return Log(SYS_GFXOP_RESET, result,
               {(uint32_t)p.width, (uint32_t)p.height, (uint32_t)p.backFormat, p.windowed ? 1u : 0u,
                (uint32_t)p.multisampleType, (uint32_t)p.interval});
  }
  int Present() override {
    const int result = SysGfxRecorder::Take(owner->presentResults, SYS_GFX_OK);
    if (result == SYS_GFX_OK) {
      // A copy, not a swap: the back buffer still holds its picture after a present.
      front->pixels = back->pixels;
      // Whether a picture can be read is settled when it is presented. Calling KeepPictures later
      // affects the next present, not the picture already shown.
      frontKept = keepPictures;
    }
    return Log(SYS_GFXOP_PRESENT, result, {});
  }
  int KeepPictures(bool keep) override {
    keepPictures = keep;
    return Log(SYS_GFXOP_KEEP_PICTURES, SYS_GFX_OK, {keep ? 1u : 0u});
  }
  // Scenes do not nest, as on every device.
  int BeginScene() override {
    // The result is taken before the flag is set. A refused second BeginScene leaves the scene
    // open, and one EndScene closes it.
    const int result = inScene ? SYS_GFX_INVALID_CALL : SYS_GFX_OK;
    inScene = true;
    return Log(SYS_GFXOP_BEGIN_SCENE, result, {});
  }
  int EndScene() override {
    // Ending a scene that was never begun is an error, and the flag stays clear.
    const int result = inScene ? SYS_GFX_OK : SYS_GFX_INVALID_CALL;
    inScene = false;
    return Log(SYS_GFXOP_END_SCENE, result, {});
  }

  // Intersects the rectangle with the viewport and the target. With a viewport of 640x480 at the
  // origin, a rectangle from x 600 to 700 fills columns 600 to 639. If nothing is left, right ends
  // up at or below left and the loops do not run.
  void Fill(const SysGfxRect &r, uint32_t colour) {
    // Clears stay inside the viewport and the target.
    const int left = r.left > viewport.x ? r.left : viewport.x;
    const int top = r.top > viewport.y ? r.top : viewport.y;
    int right = r.right < viewport.x + viewport.width ? r.right : viewport.x + viewport.width;
    int bottom = r.bottom < viewport.y + viewport.height ? r.bottom : viewport.y + viewport.height;
    if (right > target->width) right = target->width;
    if (bottom > target->height) bottom = target->height;
    // The start is held at 0 or above because Put does no check of its own.
    for (int y = top < 0 ? 0 : top; y < bottom; y++)
      for (int x = left < 0 ? 0 : left; x < right; x++) target->Put(x, y, colour);
  }
  int Clear(int rectCount, const SysGfxRect *rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override {
    int result = SYS_GFX_OK;
    // Clearing depth or stencil needs a bound depth surface. If there is none, the whole call is
    // refused and the colour is not cleared either.
    if ((flags & (SYS_GFX_CLEAR_ZBUFFER | SYS_GFX_CLEAR_STENCIL)) && !depth) result = SYS_GFX_INVALID_CALL;
    if (rectCount < 0 || (rectCount > 0 && !rects)) result = SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK && (flags & SYS_GFX_CLEAR_TARGET) && target && target->kind != SURF_DEPTH) {
      // No rectangles means the whole viewport. Otherwise each one is filled in turn, and where
      // they overlap the pixels are just written again.
      if (rectCount == 0) Fill({viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height}, colour);
      for (int i = 0; i < rectCount; i++) Fill(rects[i], colour);
    }
    // Each rectangle takes four words in extra, starting at this position, so the second one
    // begins at at + 4. The words are stored for refused clears too, so that the log shows what
    // was asked for.
    const uint32_t at = (uint32_t)owner->extra.size();
    for (int i = 0; i < rectCount && rects; i++) {
      owner->extra.push_back((uint32_t)rects[i].left);
      owner->extra.push_back((uint32_t)rects[i].top);
      owner->extra.push_back((uint32_t)rects[i].right);
      owner->extra.push_back((uint32_t)rects[i].bottom);
    }
    return Log(SYS_GFXOP_CLEAR, result, {(uint32_t)rectCount, at, flags, colour, Bits(z), stencil});
  }
  // The value is only logged. The device does not remember states, so a state set twice appears
  // twice.
  int SetRenderState(int state, uint32_t value) override {
    const int result = state >= 0 && state < SYS_GFX_RS_COUNT ? SYS_GFX_OK : SYS_GFX_INVALID_CALL;
    return Log(SYS_GFXOP_RENDER_STATE, result, {(uint32_t)state, value});
  }
  int SetStageState(int stage, int kind, uint32_t value) override {
    // Kinds start at 1 here, unlike render states, where 0 is accepted.
    const bool ok = stage >= 0 && stage < SYS_GFX_STAGES && kind > 0 && kind < SYS_GFX_TSS_COUNT;
    return Log(SYS_GFXOP_STAGE_STATE, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL, {(uint32_t)stage, (uint32_t)kind, value});
  }
  int SetSamplerState(int sampler, int kind, uint32_t value) override {
    const bool ok = sampler >= 0 && sampler < SYS_GFX_STAGES && kind > 0 && kind < SYS_GFX_SAMP_COUNT;
    return Log(SYS_GFXOP_SAMPLER_STATE, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)sampler, (uint32_t)kind, value});
  }
  int SetTransform(int kind, const float matrix[16]) override {
    const bool ok = kind >= 0 && kind < SYS_GFX_TRANSFORM_COUNT && matrix;
    const uint32_t at = (uint32_t)owner->extra.size();
    // The 16 floats go into extra as bits, in the order they were passed. For a null matrix
    // nothing is stored and the position is logged as ~0u, which tells Line to print no numbers.
    if (matrix)
      for (int i = 0; i < 16; i++) owner->extra.push_back(Bits(matrix[i]));
    return Log(SYS_GFXOP_TRANSFORM, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL, {(uint32_t)kind, matrix ? at : ~0u});
  }
  int SetViewport(const SysGfxViewport &v) override {
    // The viewport has to lie wholly inside the bound target. On a 640x480 target, x 600 with
    // width 40 passes and width 41 does not. A refused viewport leaves the old one in force.
    const bool ok = v.width > 0 && v.height > 0 && v.x >= 0 && v.y >= 0 && v.x + v.width <= target->width &&
                    v.y + v.height <= target->height;
    if (ok) viewport = v;
    return Log(SYS_GFXOP_VIEWPORT, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)v.x, (uint32_t)v.y, (uint32_t)v.width, (uint32_t)v.height, Bits(v.minZ), Bits(v.maxZ)});
  }
  int SetMaterial(const SysGfxMaterial &m) override {
    const uint32_t at = (uint32_t)owner->extra.size();
    // Line depends on this order: it reads colour k from word 4 * k and the power from word 16.
    const float values[17] = {m.diffuse.r,  m.diffuse.g,  m.diffuse.b,  m.diffuse.a,  m.ambient.r,  m.ambient.g,
                              m.ambient.b,  m.ambient.a,  m.specular.r, m.specular.g, m.specular.b, m.specular.a,
                              m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a, m.power};
    for (float v : values) owner->extra.push_back(Bits(v));
    return Log(SYS_GFXOP_MATERIAL, SYS_GFX_OK, {at});
  }
  int SetSoftwareVertexProcessing(bool on) override { return Log(SYS_GFXOP_SOFTWARE_VP, SYS_GFX_OK, {on ? 1u : 0u}); }
  int SetVertexFormat(uint32_t layout) override { return Log(SYS_GFXOP_VERTEX_FORMAT, SYS_GFX_OK, {layout}); }
  // A null buffer unbinds the stream, and an index buffer is refused. The binding is logged but
  // not kept, so the draw calls cannot compare their vertex range with a vertex buffer.
  int SetStreamSource(int stream, SysGfxBuffer *buffer, int offset, int stride) override {
    const bool ok = stream >= 0 && stream < SYS_GFX_STAGES && (!buffer || !static_cast<RecBuffer *>(buffer)->index);
    return Log(SYS_GFXOP_STREAM, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)stream, BufferId(buffer), (uint32_t)offset, (uint32_t)stride});
  }
  int SetIndices(SysGfxBuffer *buffer) override {
    // DrawIndexed reads the size of the bound buffer through this pointer, so the buffer must stay
    // alive until another one, or null, is bound.
    indices = static_cast<RecBuffer *>(buffer);
    const bool ok = !buffer || indices->index;
    return Log(SYS_GFXOP_INDICES, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL, {BufferId(buffer)});
  }
  int SetVertexProgram(SysGfxProgram *program) override {
    // Null is accepted and unbinds the program. A pixel program is refused here, just as
    // SetPixelProgram refuses a vertex program.
    const bool ok = !program || program->Kind() == SYS_GFX_PROGRAM_VERTEX;
    return Log(SYS_GFXOP_VERTEX_PROGRAM, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL, {ProgramId(program)});
  }
  int SetPixelProgram(SysGfxProgram *program) override {
    const bool ok = !program || program->Kind() == SYS_GFX_PROGRAM_PIXEL;
    return Log(SYS_GFXOP_PIXEL_PROGRAM, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL, {ProgramId(program)});
  }
  int CreateBuffer(bool index, uint32_t bytes, uint32_t usage, SysGfxBuffer **out) {
    // The scripted result is taken before the arguments are checked, so even a call with bad
    // arguments uses one up. Lock on a buffer does it the other way round.
    int result = SysGfxRecorder::Take(owner->bufferResults, SYS_GFX_OK);
    if (!out || bytes == 0) result = SYS_GFX_INVALID_CALL;
    uint32_t id = 0;
    if (result == SYS_GFX_OK) {
      // The number moves on only when a buffer is really made. A failed call is logged as #0 and
      // leaves no gap in the numbering.
      id = ++owner->nextId;
      *out = new RecBuffer(owner, id, index, bytes);
    } else if (out) {
      *out = nullptr;
    }
    return Log(index ? SYS_GFXOP_CREATE_INDEX_BUFFER : SYS_GFXOP_CREATE_VERTEX_BUFFER, result, {id, bytes, usage});
  }
  int CreateVertexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) override {
    return CreateBuffer(false, bytes, usage, out);
  }
  int CreateIndexBuffer(uint32_t bytes, uint32_t usage, SysGfxBuffer **out) override {
    return CreateBuffer(true, bytes, usage, out);
  }
  int CreateProgram(int kind, const char *source, int length, char *log, size_t logSize, SysGfxProgram **out) override {
    // Nothing is compiled. Whether the program is accepted depends on the script and on the simple
    // argument checks below.
    int result = SysGfxRecorder::Take(owner->programResults, SYS_GFX_OK);
    if (!out || !source || length <= 0 || (kind != SYS_GFX_PROGRAM_VERTEX && kind != SYS_GFX_PROGRAM_PIXEL))
      result = SYS_GFX_INVALID_CALL;
    uint32_t id = 0;
    if (result == SYS_GFX_OK) {
      id = ++owner->nextId;
      *out = new RecProgram(owner, id, kind);
    } else {
      if (out) *out = nullptr;
      // Gives the caller a message to show, cut to the size of its buffer. The same text serves
      // for scripted failures and for bad arguments.
      if (log && logSize) snprintf(log, logSize, "the recording device refused the program");
    }
    return Log(SYS_GFXOP_CREATE_PROGRAM, result, {id, (uint32_t)kind, (uint32_t)length});
  }
  int CreateDeclaration(const SysGfxVertexElement *elements, int count, SysGfxDeclaration **out) override {
    int result = SYS_GFX_OK;
    if (!out || !elements || count <= 0 || count > SYS_GFX_MAX_ELEMENTS) result = SYS_GFX_INVALID_CALL;
    uint32_t id = 0;
    if (result == SYS_GFX_OK) {
      id = ++owner->nextId;
      *out = new RecDeclaration(owner, id);
    }
    return Log(SYS_GFXOP_CREATE_DECLARATION, result, {id, (uint32_t)count});
  }
  int SetDeclaration(SysGfxDeclaration *d) override {
    return Log(SYS_GFXOP_DECLARATION, SYS_GFX_OK, {d ? static_cast<RecDeclaration *>(d)->id : 0u});
  }
  // Serves both the vertex and the pixel registers; the flag picks the limit, the array and the
  // logged operation.
  int SetConstants(bool pixel, int start, const float *values, int count) {
    const int limit = pixel ? SYS_GFX_PIXEL_CONSTANTS : SYS_GFX_VERTEX_CONSTANTS;
    // Written as a subtraction so that a huge count cannot overflow a sum. If the limit were 32,
    // start 30 would take a count of 2 but not 3, and a start past the limit leaves nothing for
    // any count above 0.
    const bool ok = values && start >= 0 && count > 0 && count <= limit - start;
    // A register is four floats, so start and count are in registers, not floats. The values stay
    // in the recorder, while the log holds just the range.
    if (ok) memcpy(pixel ? &owner->pixelConstants[start][0] : &owner->vertexConstants[start][0], values,
                   sizeof(float) * 4 * (size_t)count);
    return Log(pixel ? SYS_GFXOP_PIXEL_CONSTANTS : SYS_GFXOP_VERTEX_CONSTANTS, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)start, (uint32_t)count});
  }
  int SetVertexConstants(int start, const float *values, int count) override {
    return SetConstants(false, start, values, count);
  }
  int SetPixelConstants(int start, const float *values, int count) override {
    return SetConstants(true, start, values, count);
  }
  int DrawIndexed(int primitive, int baseVertex, int minIndex, int vertexCount, int startIndex,
                  int primitiveCount) override {
    // The number of indices the primitives use up. A result of 0 or less makes the draw invalid.
    const int used = Sys_GfxPrimitiveVertices(primitive, primitiveCount);
    // Indices are two bytes each: 30 indices from start 6 need a buffer of at least (6 + 30) * 2 =
    // 72 bytes. A draw also needs an open scene and a bound index buffer.
    bool ok = used > 0 && inScene && indices && startIndex >= 0 && minIndex >= 0 && vertexCount > 0 && baseVertex >= 0 &&
              (size_t)(startIndex + used) * 2 <= indices->bytes.size();
    // Refused draws are logged but left out of the totals, so draws can be smaller than the number
    // of draw calls in the log.
    if (ok) {
      owner->draws++;
      owner->primitives += primitiveCount;
    }
    return Log(SYS_GFXOP_DRAW_INDEXED, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)primitive, (uint32_t)baseVertex, (uint32_t)minIndex, (uint32_t)vertexCount,
                (uint32_t)startIndex, (uint32_t)primitiveCount});
  }
  int Draw(int primitive, int startVertex, int primitiveCount) override {
    // There is no test against a vertex buffer, because SetStreamSource keeps none.
    const bool ok = Sys_GfxPrimitiveVertices(primitive, primitiveCount) > 0 && inScene && startVertex >= 0;
    if (ok) {
      owner->draws++;
      owner->primitives += primitiveCount;
    }
    return Log(SYS_GFXOP_DRAW, ok ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)primitive, (uint32_t)startVertex, (uint32_t)primitiveCount});
  }
  int SetTexture(int sampler, SysGfxTexture *texture) override {
    // Textures have no number, so the log can tell only whether one was bound, not which.
    return Log(SYS_GFXOP_TEXTURE, sampler >= 0 && sampler < SYS_GFX_STAGES ? SYS_GFX_OK : SYS_GFX_INVALID_CALL,
               {(uint32_t)sampler, texture ? 1u : 0u});
  }
  int SetGammaRamp(const uint16_t *ramp) override {
    // gammaResult is a fixed setting that answers every call, unlike the scripts, which are used
    // up one entry at a time. A null ramp is refused whatever it says.
    int result = ramp ? owner->gammaResult : SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK) memcpy(owner->gammaRamp, ramp, sizeof owner->gammaRamp);
    // The ramp holds three runs of 256 entries. The log keeps the first and last entry of each,
    // which fills the six argument words.
    return Log(SYS_GFXOP_GAMMA, result,
               {ramp ? ramp[0] : 0u, ramp ? ramp[255] : 0u, ramp ? ramp[256] : 0u, ramp ? ramp[511] : 0u,
                ramp ? ramp[512] : 0u, ramp ? ramp[767] : 0u});
  }
  int GetBackBuffer(SysGfxSurface **out) override {
    if (!out) return Log(SYS_GFXOP_GET_BACK_BUFFER, SYS_GFX_INVALID_CALL, {});
    // This reference belongs to the caller, who has to release it before a Reset can succeed.
    back->AddRef();
    *out = back;
    return Log(SYS_GFXOP_GET_BACK_BUFFER, SYS_GFX_OK, {});
  }
  int CreateDepthSurface(int width, int height, int format, int msType, int msQuality, SysGfxSurface **out) override {
    const SysGfxRecordAdapter *a = owner->Adapter(adapter);
    int result = SYS_GFX_OK;
    // Bad sizes are an invalid call; a format missing from the adapter's list is only not
    // available. The multisample arguments are logged but not checked.
    if (!out || width <= 0 || height <= 0) result = SYS_GFX_INVALID_CALL;
    else if (!a || !(a->depthFormats & FormatBit(format))) result = SYS_GFX_NOT_AVAILABLE;
    if (result == SYS_GFX_OK) *out = new RecSurface(owner, SURF_DEPTH, width, height, format);
    return Log(SYS_GFXOP_CREATE_DEPTH, result,
               {(uint32_t)width, (uint32_t)height, (uint32_t)format, (uint32_t)msType, (uint32_t)msQuality});
  }
  int CreateSystemSurface(int width, int height, int format, SysGfxSurface **out) override {
    int result = SYS_GFX_OK;
    // A level size of 0 marks a format that cannot be laid out in memory, so no surface is made
    // for it.
    if (!out || width <= 0 || height <= 0 || Sys_GfxLevelBytes(format, width, height) == 0) result = SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK) *out = new RecSurface(owner, SURF_SYSTEM, width, height, format);
    return Log(SYS_GFXOP_CREATE_SYSTEM_SURFACE, result, {(uint32_t)width, (uint32_t)height, (uint32_t)format});
  }
  int SetRenderTarget(int index, SysGfxSurface *surface) override {
    RecSurface *s = static_cast<RecSurface *>(surface);
    int result = SYS_GFX_OK;
    // Only slot 0 exists, and null is refused. That keeps target set for the whole life of the
    // buffers, which Fill and SetViewport rely on.
    if (index != 0 || !s || s->kind == SURF_DEPTH || s->kind == SURF_SYSTEM) result = SYS_GFX_INVALID_CALL;
    // Binding the current target again is accepted but changes nothing, so a viewport set before
    // stays. A new target resets the viewport to its full size.
    if (result == SYS_GFX_OK && s != target) {
      s->AddRef();
      target->Release();
      target = s;
      viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
    }
    return Log(SYS_GFXOP_RENDER_TARGET, result, {(uint32_t)index, SurfaceKind(surface)});
  }
  int SetDepthSurface(SysGfxSurface *surface) override {
    RecSurface *s = static_cast<RecSurface *>(surface);
    if (s && s->kind != SURF_DEPTH) return Log(SYS_GFXOP_DEPTH_SURFACE, SYS_GFX_INVALID_CALL, {SurfaceKind(surface)});
    // The new reference is taken before the old one is dropped. If the same surface is bound again
    // and the device holds the only reference, the other order would delete it first.
    if (s) s->AddRef();
    if (depth) depth->Release();
    depth = s;
    return Log(SYS_GFXOP_DEPTH_SURFACE, SYS_GFX_OK, {SurfaceKind(surface)});
  }
  // Returns the pointer without adding a reference, unlike GetBackBuffer, so the caller must not
  // release it.
  SysGfxSurface *DepthSurface() override { return depth; }
  int ReadFrontBuffer(SysGfxSurface *destination) override {
    RecSurface *d = static_cast<RecSurface *>(destination);
    int result = SYS_GFX_OK;
    // The destination must match in size and format because the whole pixel vector is copied at
    // once, with no conversion.
    if (!d || d->kind != SURF_SYSTEM || d->format != SYS_GFX_A8R8G8B8 || d->width != front->width ||
        d->height != front->height)
      result = SYS_GFX_INVALID_CALL;
    else if (!frontKept)
      result = SYS_GFX_FAIL;
    if (result == SYS_GFX_OK) d->pixels = front->pixels;
    return Log(SYS_GFXOP_READ_FRONT, result, {});
  }
  int CreateQuery(int type, SysGfxQuery **out) override {
    // A null out asks only whether the type is supported. No query is made then, and the log marks
    // the call as a check.
    const int result = type == SYS_GFX_QUERY_OCCLUSION ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
    if (result == SYS_GFX_OK && out) *out = new RecQuery(owner);
    return Log(SYS_GFXOP_CREATE_QUERY, result, {(uint32_t)type, out ? 1u : 0u});
  }

  int CreateTexture(int type, int width, int height, int levels, int format, uint32_t usage, int pool,
                    SysGfxTexture **out) override {
    const SysGfxRecordAdapter *a = owner->Adapter(adapter);
    // This local hides the device's member of the same name; in this method target means that the
    // texture was asked for as a render target.
    const bool target = (usage & SYS_GFX_USAGE_RENDER_TARGET) != 0;
    int result = SYS_GFX_OK;
    // A render target must be in the default pool and have exactly one level. The size of a 1x1
    // level is used to find out whether the format is known at all.
    if (!out || width <= 0 || height <= 0 || levels < 1 || type < SYS_GFX_RESOURCE_TEXTURE ||
        type > SYS_GFX_RESOURCE_VOLUME || (target && (pool != SYS_GFX_POOL_DEFAULT || levels != 1)) ||
        Sys_GfxLevelBytes(format, 1, 1) == 0)
      result = SYS_GFX_INVALID_CALL;
    else if (!a || !((target ? a->targetFormats : a->textureFormats) & FormatBit(format)))
      result = SYS_GFX_NOT_AVAILABLE;
    RecTexture *t = nullptr;
    if (result == SYS_GFX_OK) {
      t = new RecTexture(owner, type, width, height, levels, format, usage, pool);
      // As on OpenGL, any device texture the adapter can draw into is a target as well.
      t->drawable = pool == SYS_GFX_POOL_DEFAULT && type != SYS_GFX_RESOURCE_VOLUME &&
                    (a->targetFormats & FormatBit(format)) != 0;
      // Only default-pool textures count against the adapter's memory; system textures are free.
      if (pool == SYS_GFX_POOL_DEFAULT) {
        // Device memory is the adapter's budget: a texture that does not fit is refused.
        const size_t bytes = t->Bytes();
        // The sum is done in 64 bits so that it cannot wrap. The texture already exists at this
        // point, since its size is measured from its data. Releasing it is harmless to the total,
        // as deviceBytes is still 0.
        if ((uint64_t)owner->textureBytesUsed + bytes > a->textureMemory) {
          t->Release();
          t = nullptr;
          result = SYS_GFX_OUT_OF_MEMORY;
        } else {
          t->deviceBytes = (uint32_t)bytes;
          owner->textureBytesUsed += (uint32_t)bytes;
        }
      }
    }
    if (t) *out = t;
    // The pool and the target flag share the sixth word, because Record keeps only six. Line takes
    // them apart again with 0x10 and 0xF.
    return Log(SYS_GFXOP_CREATE_TEXTURE, result,
               {(uint32_t)type, (uint32_t)width, (uint32_t)height, (uint32_t)levels, (uint32_t)format,
                (target ? 0x10u : 0u) | (uint32_t)pool});
  }
  int UpdateTexture(SysGfxTexture *source, SysGfxTexture *destination) override {
    RecTexture *s = static_cast<RecTexture *>(source), *d = static_cast<RecTexture *>(destination);
    int result = SYS_GFX_OK;
    // Copies go from system memory to the device only, between textures of the same type, size and
    // format. The level counts may differ.
    if (!s || !d || s->pool != SYS_GFX_POOL_SYSTEM || d->pool != SYS_GFX_POOL_DEFAULT || s->type != d->type ||
        s->width != d->width || s->height != d->height || s->format != d->format)
      result = SYS_GFX_INVALID_CALL;
    // Copies the levels that both textures have. A source with 1 level and a destination with 4
    // changes level 0 and leaves the other three alone.
    if (result == SYS_GFX_OK)
      for (int face = 0; face < s->Faces(); face++)
        for (int l = 0; l < s->levels && l < d->levels; l++) *d->Level(l, face) = *s->Level(l, face);
    return Log(SYS_GFXOP_UPDATE_TEXTURE, result, {s ? (uint32_t)s->levels : 0u, d ? (uint32_t)d->levels : 0u});
  }
  int CreateTargetSurface(int width, int height, int format, SysGfxSurface **out) override {
    const SysGfxRecordAdapter *a = owner->Adapter(adapter);
    int result = SYS_GFX_OK;
    if (!out || width <= 0 || height <= 0) result = SYS_GFX_INVALID_CALL;
    else if (!a || !(a->targetFormats & FormatBit(format))) result = SYS_GFX_NOT_AVAILABLE;
    // A separate target surface has pixels of its own, and they are not charged to the adapter's
    // texture memory.
    if (result == SYS_GFX_OK) *out = new RecSurface(owner, SURF_TARGET, width, height, format);
    return Log(SYS_GFXOP_CREATE_TARGET, result, {(uint32_t)width, (uint32_t)height, (uint32_t)format});
  }
  int ReadTarget(SysGfxTexture *source, int face, SysGfxTexture *destination) override {
    RecTexture *s = static_cast<RecTexture *>(source), *d = static_cast<RecTexture *>(destination);
    int result = SYS_GFX_OK;
    if (!s || !d || !(s->usage & SYS_GFX_USAGE_RENDER_TARGET) || d->pool != SYS_GFX_POOL_SYSTEM ||
        s->width != d->width || s->height != d->height || s->format != d->format || !s->Level(0, face))
      result = SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK) {
      // A cube destination receives the face under the same number. Any other destination has a
      // single face, so face 3 of a cube source lands in its face 0.
      std::vector<uint8_t> *to = d->Level(0, d->Faces() > 1 ? face : 0);
      *to = *s->Level(0, face);
    }
    return Log(SYS_GFXOP_READ_TARGET, result, {(uint32_t)face});
  }
  int ReadTexture(SysGfxTexture *source, int level, int face, SysGfxTexture *destination) override {
    RecTexture *s = static_cast<RecTexture *>(source), *d = static_cast<RecTexture *>(destination);
    int result = SYS_GFX_OK;
    // Both textures must have the level asked for, so the copy below never works with a null
    // pointer. Volumes pass this test and are then turned down as not available.
    if (!s || !d || s->pool != SYS_GFX_POOL_DEFAULT || d->pool != SYS_GFX_POOL_SYSTEM || s->type != d->type ||
        s->width != d->width || s->height != d->height || s->format != d->format || !s->Level(level, face) ||
        !d->Level(level, face))
      result = SYS_GFX_INVALID_CALL;
    else if (s->type == SYS_GFX_RESOURCE_VOLUME)
      result = SYS_GFX_NOT_AVAILABLE;
    if (result == SYS_GFX_OK) *d->Level(level, face) = *s->Level(level, face);
    return Log(SYS_GFXOP_READ_TEXTURE, result, {(uint32_t)level, (uint32_t)face});
  }
  int UpdateSurface(SysGfxSurface *source, const SysGfxRect *sourceRect, SysGfxSurface *destination, int x,
                    int y) override {
    RecSurface *s = static_cast<RecSurface *>(source), *d = static_cast<RecSurface *>(destination);
    int result = SYS_GFX_OK;
    // Without a rectangle the whole source is used. The zeros for a null source keep the width and
    // height in the log defined.
    SysGfxRect r = {0, 0, s ? s->width : 0, s ? s->height : 0};
    if (sourceRect) r = *sourceRect;
    if (!s || !d || s->kind != SURF_SYSTEM || s->format != SYS_GFX_A8R8G8B8 ||
        (d->kind != SURF_BACK && d->kind != SURF_TARGET) || r.left < 0 || r.top < 0 || r.right > s->width ||
        r.bottom > s->height || r.left > r.right || r.top > r.bottom)
      result = SYS_GFX_INVALID_CALL;
    if (result == SYS_GFX_OK) {
      // Only a target whose format has alpha keeps the source's alpha. The back buffer gets 0xFF
      // in the alpha byte, whatever its format.
      const bool keepAlpha = d->kind == SURF_TARGET && (d->format == SYS_GFX_A8R8G8B8 || d->format == SYS_GFX_A1R5G5B5 ||
                                                        d->format == SYS_GFX_A4R4G4B4);
      for (int sy = r.top; sy < r.bottom; sy++)
        for (int sx = r.left; sx < r.right; sx++) {
          // Moves the rectangle's corner to x, y: with left at 10 and x at 5, source column 12
          // lands on column 7.
          const int dx = x + sx - r.left, dy = y + sy - r.top;
          // The destination is clipped pixel by pixel, so x and y may be negative and the part
          // that hangs over is dropped without an error.
          if (dx < 0 || dy < 0 || dx >= d->width || dy >= d->height) continue;
          const uint32_t c = s->pixels[(size_t)sy * (size_t)s->width + (size_t)sx];
          d->Put(dx, dy, keepAlpha ? c : (c | 0xFF000000u));
        }
    }
    return Log(SYS_GFXOP_UPDATE_SURFACE, result,
               {SurfaceKind(destination), (uint32_t)(r.right - r.left), (uint32_t)(r.bottom - r.top), (uint32_t)x,
                (uint32_t)y});
  }
};

}  // namespace

// The default adapter supports both 32-bit pairs, has 128 MB of texture memory and lists no
// display modes. With no desktop either, DesktopMode reports not available, and so do windowed
// pair checks, until a description fills one in.
SysGfxRecordAdapter::SysGfxRecordAdapter()
    : pairs(SYS_GFX_PAIR_X8R8G8B8 | SYS_GFX_PAIR_X8R8G8B8_A), capsReadable(true), hasDesktop(false),
      multisampleCounts(0), qualityLevels(0), textureMemory(128u << 20) {
  memset(&info, 0, sizeof info);
  snprintf(info.description, sizeof info.description, "Recording adapter");
  info.driverVersion[0] = 1;
  caps.bits = SYS_GFX_CAPS_ALL & ~SYS_GFX_CAP_PURE_DEVICE;
  caps.maxTextureWidth = caps.maxTextureHeight = 2048;
  caps.maxAnisotropy = 16;
  caps.maxTextures = 8;
  caps.vertexShaderVersion = caps.pixelShaderVersion = 0x200;
  memset(&desktop, 0, sizeof desktop);
  const int textures[] = {SYS_GFX_A8R8G8B8, SYS_GFX_X8R8G8B8, SYS_GFX_R5G6B5, SYS_GFX_X1R5G5B5, SYS_GFX_A1R5G5B5,
                          SYS_GFX_A4R4G4B4, SYS_GFX_DXT1,     SYS_GFX_DXT2,   SYS_GFX_DXT3,     SYS_GFX_DXT4,
                          SYS_GFX_DXT5};
  textureFormats = 0;
  for (int f : textures) textureFormats |= FormatBit(f);
  // The compressed formats can be sampled but not drawn into, so they are taken out of the target
  // set.
  targetFormats = textureFormats & ~(FormatBit(SYS_GFX_DXT1) | FormatBit(SYS_GFX_DXT2) | FormatBit(SYS_GFX_DXT3) |
                                     FormatBit(SYS_GFX_DXT4) | FormatBit(SYS_GFX_DXT5));
  depthFormats = FormatBit(SYS_GFX_D16) | FormatBit(SYS_GFX_D24X8) | FormatBit(SYS_GFX_D32);
}

SysGfxRecorder::SysGfxRecorder(const SysGfxRecordDesc &description)
    : desc(description), gammaResult(SYS_GFX_OK), createDeviceResult(SYS_GFX_OK), queryPendingReads(0),
      liveDevices(0), liveSurfaces(0), liveQueries(0), liveTextures(0), textureBytesUsed(0),
      liveBuffers(0), livePrograms(0), liveDeclarations(0), draws(0), primitives(0), nextId(0) {
  memset(vertexConstants, 0, sizeof vertexConstants);
  memset(pixelConstants, 0, sizeof pixelConstants);
  // A straight ramp for each of the three channels. Multiplying by 257 spreads 0..255 over the
  // full 16 bits: 1 gives 257 and 255 gives 65535.
  for (int i = 0; i < 768; i++) gammaRamp[i] = (uint16_t)((i % 256) * 257);
}

// Scripts are queues: the front entry answers one call and is removed. Once the script is empty
// each call gets the fallback, so a script needs to cover only the calls that should differ.
int SysGfxRecorder::Take(std::vector<int> &script, int fallback) {
  if (script.empty()) return fallback;
  const int v = script.front();
  script.erase(script.begin());
  return v;
}

// Null means the number is out of range, and the callers test for it. The pointer leads into
// desc.adapters, so it holds only while that vector is left unchanged.
const SysGfxRecordAdapter *SysGfxRecorder::Adapter(int adapter) const {
  if (adapter < 0 || adapter >= (int)desc.adapters.size()) return nullptr;
  return &desc.adapters[(size_t)adapter];
}

size_t SysGfxRecorder::Record(int op, int result, int argCount, const uint32_t *args) {
  calls.emplace_back();
  SysGfxCall &c = calls.back();
  c.op = (uint16_t)op;
  c.result = result;
  // Arguments beyond the sixth are dropped. Unused words are set to 0, and args is not touched
  // when the count is 0, which is why the device's destructor may pass null.
  c.argCount = (uint16_t)(argCount < 6 ? argCount : 6);
  for (int i = 0; i < 6; i++) c.args[i] = i < c.argCount ? args[i] : 0;
  // The position of the new call, which can be given to Line or Lines until ClearCalls empties the
  // log.
  return calls.size() - 1;
}

// The two lists must be emptied together, because logged calls hold positions in extra. Live
// counts, totals and scripts are not affected.
void SysGfxRecorder::ClearCalls() {
  calls.clear();
  extra.clear();
}

int SysGfxRecorder::AdapterCount() { return (int)desc.adapters.size(); }

int SysGfxRecorder::AdapterInfo(int adapter, SysGfxAdapterInfo *info) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a || !info) return SYS_GFX_INVALID_CALL;
  *info = a->info;
  return SYS_GFX_OK;
}

int SysGfxRecorder::AdapterCaps(int adapter, int, SysGfxCaps *caps) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a || !caps) return SYS_GFX_INVALID_CALL;
  // Lets a description stand for an adapter that is listed but does not give its caps. GetCaps on
  // a device does not look at this flag.
  if (!a->capsReadable) return SYS_GFX_NOT_AVAILABLE;
  *caps = a->caps;
  return SYS_GFX_OK;
}

int SysGfxRecorder::DesktopMode(int adapter, SysGfxMode *mode) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a || !mode) return SYS_GFX_INVALID_CALL;
  // An explicit desktop wins; otherwise the first listed mode stands in for it.
  if (a->hasDesktop) *mode = a->desktop;
  else if (!a->modes.empty()) *mode = a->modes.front();
  else return SYS_GFX_NOT_AVAILABLE;
  return SYS_GFX_OK;
}

// A 32-bit display mode is listed under both 32-bit back-buffer formats.
static bool ModeHasFormat(const SysGfxMode &m, int format) {
  // This works one way only: asking for A8R8G8B8 also finds X8R8G8B8 modes, but asking for
  // X8R8G8B8 does not find A8R8G8B8 ones.
  return m.format == format || (format == SYS_GFX_A8R8G8B8 && m.format == SYS_GFX_X8R8G8B8);
}

int SysGfxRecorder::ModeCount(int adapter, int format) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a) return 0;
  int n = 0;
  for (const SysGfxMode &m : a->modes) n += ModeHasFormat(m, format) ? 1 : 0;
  return n;
}

int SysGfxRecorder::ModeAt(int adapter, int format, int index, SysGfxMode *mode) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a || !mode) return SYS_GFX_INVALID_CALL;
  for (const SysGfxMode &m : a->modes) {
    if (!ModeHasFormat(m, format)) continue;
    // The index counts matching modes only, so valid values run from 0 to ModeCount - 1 for the
    // same format. Anything else runs off the end and is an invalid call.
    if (index-- == 0) {
      *mode = m;
      // Reports the format that was asked for, which may differ from the listed one because of the
      // rule in ModeHasFormat.
      mode->format = format;
      return SYS_GFX_OK;
    }
  }
  return SYS_GFX_INVALID_CALL;
}

int SysGfxRecorder::CheckPair(int adapter, int, int displayFormat, int backFormat, bool windowed) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a) return SYS_GFX_INVALID_CALL;
  // A window shares the desktop, so the display format has to be the desktop's own. Full screen
  // skips this and needs only the pair.
  if (windowed) {
    SysGfxMode desk;
    if (DesktopMode(adapter, &desk) != SYS_GFX_OK || desk.format != displayFormat) return SYS_GFX_NOT_AVAILABLE;
  }
  return (a->pairs & Sys_GfxPairBit(displayFormat, backFormat)) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
}

int SysGfxRecorder::CheckFormat(int adapter, int, int, uint32_t usage, int, int format) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a) return SYS_GFX_INVALID_CALL;
  // The depth flag is looked at first, so it wins if both usage flags are set. With neither, the
  // plain texture formats apply.
  const uint32_t set = (usage & SYS_GFX_USAGE_DEPTH)           ? a->depthFormats
                       : (usage & SYS_GFX_USAGE_RENDER_TARGET) ? a->targetFormats
                                                               : a->textureFormats;
  return (set & FormatBit(format)) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
}

int SysGfxRecorder::CheckDepthMatch(int adapter, int, int, int targetFormat, int depthFormat) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a) return SYS_GFX_INVALID_CALL;
  // A format counts as a target if the adapter lists it or if it can be a back buffer, so
  // back-buffer formats pass even when targetFormats leaves them out.
  const bool target = (a->targetFormats & FormatBit(targetFormat)) || Sys_GfxPairBit(SYS_GFX_X8R8G8B8, targetFormat) ||
                      Sys_GfxPairBit(SYS_GFX_X1R5G5B5, targetFormat) || targetFormat == SYS_GFX_R5G6B5;
  return target && (a->depthFormats & FormatBit(depthFormat)) ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
}

int SysGfxRecorder::CheckMultisample(int adapter, int, int, bool, int type, uint32_t *qualityLevels) {
  const SysGfxRecordAdapter *a = Adapter(adapter);
  if (!a) return SYS_GFX_INVALID_CALL;
  uint32_t levels = 0;
  int result = SYS_GFX_NOT_AVAILABLE;
  // No multisampling is accepted on any valid adapter, with one quality level. The nonmaskable
  // type depends on qualityLevels, and a sample count on its own bit: type 4 needs bit 4, which is
  // 0x10.
  if (type == SYS_GFX_MULTISAMPLE_NONE) {
    levels = 1;
    result = SYS_GFX_OK;
  } else if (type == SYS_GFX_MULTISAMPLE_NONMASKABLE) {
    levels = a->qualityLevels;
    result = levels > 0 ? SYS_GFX_OK : SYS_GFX_NOT_AVAILABLE;
  } else if (type >= 2 && type <= SYS_GFX_MULTISAMPLE_MAX && (a->multisampleCounts & (1u << type))) {
    levels = 1;
    result = SYS_GFX_OK;
  }
  // The caller may pass null if it wants only the yes or no. On refusal the level count is set to
  // 0.
  if (qualityLevels) *qualityLevels = result == SYS_GFX_OK ? levels : 0;
  return result;
}

int SysGfxRecorder::CreateDevice(int adapter, int deviceType, SysWindow *, uint32_t vertexProcessing,
                                 const SysGfxPresent &p, SysGfxDevice **out) {
  // A fixed result, not a script, so a failure set here lasts until it is changed.
  int result = createDeviceResult;
  if (result == SYS_GFX_OK && (!Adapter(adapter) || !out || p.width <= 0 || p.height <= 0))
    result = SYS_GFX_INVALID_CALL;
  const uint32_t at = (uint32_t)extra.size();
  // Eight words do not fit into the six arguments, so they go to extra and the call logs their
  // position. Line reads them by number, so the order here must not change alone.
  const uint32_t more[] = {(uint32_t)p.width, (uint32_t)p.height, (uint32_t)p.backFormat,
                           p.windowed ? 1u : 0u, (uint32_t)p.multisampleType, (uint32_t)p.multisampleQuality,
                           (uint32_t)p.refresh, (uint32_t)p.interval};
  extra.insert(extra.end(), more, more + 8);
  const uint32_t args[4] = {(uint32_t)adapter, (uint32_t)deviceType, vertexProcessing, at};
  // Recorded before the device is made, and for failed attempts too, so the creation comes first
  // in the log. The device keeps a pointer to this recorder and logs its own release, so the
  // recorder has to outlive it.
  Record(SYS_GFXOP_CREATE_DEVICE, result, 4, args);
  if (result != SYS_GFX_OK) return result;
  *out = new RecDevice(this, adapter, p);
  return SYS_GFX_OK;
}

// ---------------------------------------------------------------------------------------------
// The calls as text

static void Append(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Adds one formatted piece to the text. A piece is cut at 255 characters, so long lines such as a
// matrix are built from many small calls.
static void Append(std::string &s, const char *format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  s += buf;
}

// Every name starts with a bar, and the returned pointer skips the first: target and depth
// together give "TARGET|ZBUFFER", and no flags give "0". The result lies inside the caller's
// buffer and lasts only as long as it does.
static const char *ClearFlagText(uint32_t flags, char *buf, size_t size) {
  snprintf(buf, size, "%s%s%s%s", (flags & SYS_GFX_CLEAR_TARGET) ? "|TARGET" : "",
           (flags & SYS_GFX_CLEAR_ZBUFFER) ? "|ZBUFFER" : "", (flags & SYS_GFX_CLEAR_STENCIL) ? "|STENCIL" : "",
           flags == 0 ? "|0" : "");
  return buf + 1;
}

std::string SysGfxRecorder::Line(size_t index) const {
  if (index >= calls.size()) return "";
  const SysGfxCall &c = calls[index];
  const uint32_t *a = c.args;
  std::string s;
  // Reads a word that was stored in extra, or 0 if the position is past the end.
  auto word = [&](uint32_t at, uint32_t i) { return at + i < extra.size() ? extra[at + i] : 0u; };
  switch (c.op) {
    case SYS_GFXOP_CREATE_DEVICE:
      Append(s, "CreateDevice %u type %u vp 0x%X %ux%u %s windowed %u ms %u/%u refresh %u interval %u", a[0], a[1], a[2],
             word(a[3], 0), word(a[3], 1), Sys_GfxFormatName((int)word(a[3], 2)), word(a[3], 3), word(a[3], 4),
             word(a[3], 5), word(a[3], 6), word(a[3], 7));
      break;
    case SYS_GFXOP_RELEASE_DEVICE: s = "ReleaseDevice"; break;
    case SYS_GFXOP_COOPERATIVE_LEVEL: s = "CooperativeLevel"; break;
    case SYS_GFXOP_RESET:
      Append(s, "Reset %ux%u %s windowed %u ms %u interval %u", a[0], a[1], Sys_GfxFormatName((int)a[2]), a[3], a[4],
             a[5]);
      break;
    case SYS_GFXOP_PRESENT: s = "Present"; break;
    case SYS_GFXOP_BEGIN_SCENE: s = "BeginScene"; break;
    case SYS_GFXOP_END_SCENE: s = "EndScene"; break;
    case SYS_GFXOP_CLEAR: {
      char flags[40];
      Append(s, "Clear %u", a[0]);
      for (uint32_t i = 0; i < a[0]; i++)
        Append(s, " [%d %d %d %d]", (int)word(a[1], 4 * i), (int)word(a[1], 4 * i + 1), (int)word(a[1], 4 * i + 2),
               (int)word(a[1], 4 * i + 3));
      Append(s, " %s 0x%08X %g %u", ClearFlagText(a[2], flags, sizeof flags), a[3], Float(a[4]), a[5]);
      break;
    }
    case SYS_GFXOP_RENDER_STATE: {
      const int state = (int)a[0];
      Append(s, "RenderState %s ", Sys_GfxRenderStateName(state));
      // Prints each value by what the state holds: colours in hex, fog distances and density as
      // floats turned back from bits, and the rest as plain numbers.
      if (state == SYS_GFX_RS_TEXTUREFACTOR || state == SYS_GFX_RS_FOGCOLOR) Append(s, "0x%08X", a[1]);
      else if (state == SYS_GFX_RS_FOGSTART || state == SYS_GFX_RS_FOGEND || state == SYS_GFX_RS_FOGDENSITY)
        Append(s, "%g", Float(a[1]));
      else Append(s, "%u", a[1]);
      break;
    }
    case SYS_GFXOP_STAGE_STATE: Append(s, "StageState %u %s %u", a[0], Sys_GfxStageStateName((int)a[1]), a[2]); break;
    case SYS_GFXOP_SAMPLER_STATE:
      // The one sampler state shown as a float; the others print their raw number.
      if (a[1] == SYS_GFX_SAMP_MIPLODBIAS) Append(s, "SamplerState %u MIPLODBIAS %g", a[0], Float(a[2]));
      else Append(s, "SamplerState %u %s %u", a[0], Sys_GfxSamplerStateName((int)a[1]), a[2]);
      break;
    case SYS_GFXOP_TRANSFORM: {
      static const char *const kinds[] = {"WORLD", "VIEW", "PROJECTION"};
      Append(s, "Transform %s", a[0] < 3 ? kinds[a[0]] : "?");
      // ~0u is the mark SetTransform leaves for a null matrix, so just the name is printed.
      if (a[1] != ~0u)
        for (uint32_t i = 0; i < 16; i++) Append(s, " %g", Float(word(a[1], i)));
      break;
    }
    case SYS_GFXOP_VIEWPORT:
      Append(s, "Viewport %d %d %d %d %g %g", (int)a[0], (int)a[1], (int)a[2], (int)a[3], Float(a[4]), Float(a[5]));
      break;
    case SYS_GFXOP_MATERIAL: {
      s = "Material";
      const char *const names[] = {" diffuse", " ambient", " specular", " emissive"};
      for (uint32_t k = 0; k < 4; k++) {
        s += names[k];
        // Four words per colour, in the order in which SetMaterial stored them; the power follows
        // them at word 16.
        for (uint32_t i = 0; i < 4; i++) Append(s, " %g", Float(word(a[0], 4 * k + i)));
      }
      Append(s, " power %g", Float(word(a[0], 16)));
      break;
    }
    case SYS_GFXOP_SOFTWARE_VP: Append(s, "SoftwareVertexProcessing %u", a[0]); break;
    case SYS_GFXOP_VERTEX_FORMAT: Append(s, "VertexFormat 0x%X", a[0]); break;
    case SYS_GFXOP_STREAM:
      if (a[1]) Append(s, "Stream %u #%u %u %u", a[0], a[1], a[2], a[3]);
      else Append(s, "Stream %u null %u %u", a[0], a[2], a[3]);
      break;
    case SYS_GFXOP_INDICES:
      if (a[0]) Append(s, "Indices #%u", a[0]);
      else s = "Indices null";
      break;
    case SYS_GFXOP_VERTEX_PROGRAM:
      if (a[0]) Append(s, "VertexProgram #%u", a[0]);
      else s = "VertexProgram null";
      break;
    case SYS_GFXOP_PIXEL_PROGRAM:
      if (a[0]) Append(s, "PixelProgram #%u", a[0]);
      else s = "PixelProgram null";
      break;
    case SYS_GFXOP_CREATE_VERTEX_BUFFER: Append(s, "CreateVertexBuffer #%u %u usage 0x%X", a[0], a[1], a[2]); break;
    case SYS_GFXOP_CREATE_INDEX_BUFFER: Append(s, "CreateIndexBuffer #%u %u usage 0x%X", a[0], a[1], a[2]); break;
    case SYS_GFXOP_LOCK: Append(s, "Lock #%u %u %u flags 0x%X", a[0], a[1], a[2], a[3]); break;
    case SYS_GFXOP_UNLOCK: Append(s, "Unlock #%u", a[0]); break;
    case SYS_GFXOP_RELEASE_BUFFER: Append(s, "ReleaseBuffer #%u", a[0]); break;
    case SYS_GFXOP_CREATE_PROGRAM:
      Append(s, "CreateProgram #%u %s", a[0], a[1] == SYS_GFX_PROGRAM_VERTEX ? "vertex" : "pixel");
      break;
    case SYS_GFXOP_CREATE_DECLARATION: Append(s, "CreateDeclaration #%u %u", a[0], a[1]); break;
    case SYS_GFXOP_DECLARATION:
      if (a[0]) Append(s, "Declaration #%u", a[0]);
      else s = "Declaration null";
      break;
    case SYS_GFXOP_VERTEX_CONSTANTS: Append(s, "VertexConstants %u %u", a[0], a[1]); break;
    case SYS_GFXOP_PIXEL_CONSTANTS: Append(s, "PixelConstants %u %u", a[0], a[1]); break;
    case SYS_GFXOP_DRAW_INDEXED:
      Append(s, "DrawIndexed %u base %u min %u count %u start %u primitives %u", a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case SYS_GFXOP_DRAW: Append(s, "Draw %u start %u primitives %u", a[0], a[1], a[2]); break;
    case SYS_GFXOP_TEXTURE: Append(s, "Texture %u %s", a[0], a[1] ? "texture" : "null"); break;
    case SYS_GFXOP_GAMMA:
      Append(s, "GammaRamp %u..%u %u..%u %u..%u", a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case SYS_GFXOP_GET_BACK_BUFFER: s = "GetBackBuffer"; break;
    case SYS_GFXOP_CREATE_DEPTH:
      Append(s, "CreateDepthSurface %ux%u %s ms %u/%u", a[0], a[1], Sys_GfxFormatName((int)a[2]), a[3], a[4]);
      break;
    case SYS_GFXOP_CREATE_SYSTEM_SURFACE:
      Append(s, "CreateSystemSurface %ux%u %s", a[0], a[1], Sys_GfxFormatName((int)a[2]));
      break;
    // A kind outside the table prints as "null" instead of reading past its end.
    case SYS_GFXOP_RENDER_TARGET: Append(s, "RenderTarget %u %s", a[0], kSurfaceNames[a[1] < 5 ? a[1] : 0]); break;
    case SYS_GFXOP_DEPTH_SURFACE: Append(s, "DepthSurface %s", kSurfaceNames[a[0] < 5 ? a[0] : 0]); break;
    case SYS_GFXOP_READ_FRONT: s = "ReadFrontBuffer"; break;
    case SYS_GFXOP_CREATE_QUERY:
      if (a[0] == SYS_GFX_QUERY_OCCLUSION) Append(s, "CreateQuery OCCLUSION%s", a[1] ? "" : " check");
      else Append(s, "CreateQuery %u%s", a[0], a[1] ? "" : " check");
      break;
    case SYS_GFXOP_ISSUE_QUERY:
      Append(s, "IssueQuery %s", a[0] == SYS_GFX_ISSUE_BEGIN ? "BEGIN" : a[0] == SYS_GFX_ISSUE_END ? "END" : "?");
      break;
    case SYS_GFXOP_QUERY_DATA: Append(s, "QueryData flush %u", a[0]); break;
    case SYS_GFXOP_CREATE_TEXTURE: {
      static const char *const types[] = {"surface", "plain", "cube", "volume"};
      // The last word is split here: bit 0x10 says target and the low four bits are the pool. Any
      // pool other than the system one prints as "device".
      Append(s, "CreateTexture %s %ux%u levels %u %s%s %s", a[0] < 4 ? types[a[0]] : "?", a[1], a[2], a[3],
             Sys_GfxFormatName((int)a[4]), (a[5] & 0x10) ? " target" : "", (a[5] & 0xF) == SYS_GFX_POOL_SYSTEM ? "system" : "device");
      break;
    }
    case SYS_GFXOP_UPDATE_TEXTURE: Append(s, "UpdateTexture levels %u to %u", a[0], a[1]); break;
    case SYS_GFXOP_CREATE_TARGET: Append(s, "CreateTargetSurface %ux%u %s", a[0], a[1], Sys_GfxFormatName((int)a[2])); break;
    case SYS_GFXOP_READ_TARGET: Append(s, "ReadTarget face %u", a[0]); break;
    case SYS_GFXOP_READ_TEXTURE: Append(s, "ReadTexture level %u face %u", a[0], a[1]); break;
    case SYS_GFXOP_KEEP_PICTURES: Append(s, "KeepPictures %u", a[0]); break;
    case SYS_GFXOP_UPDATE_SURFACE:
      Append(s, "UpdateSurface %s %ux%u at %d %d", a[0] == SURF_BACK ? "back" : "target", a[1], a[2], (int)a[3], (int)a[4]);
      break;
    default: Append(s, "op %u", c.op); break;
  }
  // A result other than OK is added as a number after an arrow. That includes SYS_GFX_FALSE from a
  // query that is not ready yet.
  if (c.result != SYS_GFX_OK) Append(s, " -> %d", c.result);
  return s;
}

// Passing the number of calls logged so far, and asking again later, gives only the lines added
// since. A start past the end gives an empty list.
std::vector<std::string> SysGfxRecorder::Lines(size_t first) const {
  std::vector<std::string> out;
  for (size_t i = first; i < calls.size(); i++) out.push_back(Line(i));
  return out;
}
