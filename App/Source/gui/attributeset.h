// Attribute sets: named styles shared by gizmos (sounds, fonts, a size, anchors and the
// animation frames of each state), and the frames themselves. The GUI manager owns the sets.
#pragma once
#include <cstdint>
#include <vector>

namespace ktrn {

class GuiManager;
struct GuiSurface;

struct AnimFrame {
  int left = 0, right = 0, top = 0, bottom = 0;
  int subFrameCount = 0;
  float frameTime = 0.1f;
  int rule = 0;
  GuiSurface *surface = nullptr;
  AnimFrame *next = nullptr;
  AnimFrame *firstSubFrame = nullptr;  // sub-frames chain through their own subFrame link

  AnimFrame() = default;
  ~AnimFrame();  // frees the sub-frame chain (not the next frame)
  AnimFrame(const AnimFrame &) = delete;
  AnimFrame &operator=(const AnimFrame &) = delete;
};

// {x, y} pairs of 16-bit offsets.
struct AnchorList {
  std::vector<int16_t> xs, ys;
  int Count() const { return (int)xs.size(); }
  void Append(int x, int y);
  void Set(int index, int x, int y);          // appends when index equals the count
  void Get(int index, int *x, int *y) const;  // 0, 0 when missing
};

enum AttributeSound { SOUND_CLICK, SOUND_RELEASE, SOUND_FOCUS, SOUND_LOSTFOCUS, SOUND_DRAG, ATTRIBUTE_SOUNDS };
enum { ATTRIBUTE_FONTS = 4 };

class AttributeSet {
public:
  GuiManager *owner;
  AnimFrame *frames = nullptr;
  int frameCount = 0;
  char *name = nullptr;
  char *sounds[ATTRIBUTE_SOUNDS] = {};
  char *fonts[ATTRIBUTE_FONTS] = {};
  int width = 0, height = 0;
  AttributeSet *next = nullptr;
  AnchorList anchors;

  explicit AttributeSet(GuiManager *manager) : owner(manager) {}
  virtual ~AttributeSet();
  AttributeSet(const AttributeSet &) = delete;
  AttributeSet &operator=(const AttributeSet &) = delete;

  void SetName(const char *text);
  void SetSound(int which, const char *text);  // AttributeSound
  void SetFont(int which, const char *text);   // 0..3 for FONT1..FONT4
  const char *GetSound(int which) const;       // "" when unset
  const char *GetFont(int which) const;
  void SetSize(int w, int h);  // negative values stored as 0
  void GetSize(int *w, int *h) const;
  // A frame from a picture (registered with the manager, loaded later): its rectangle, or the
  // whole picture. With a parent of this set the frame joins the parent's sub-frames. Null,
  // and with reportErrors an "Options Frame Add Error" message, when the picture is missing.
  AnimFrame *AddFrame(int top, int bottom, int left, int right, const char *image, bool wholeImage, bool reportErrors,
                      AnimFrame *parent);
  AnimFrame *GetFrame(int n) const;  // from 0; null past the last
  int CountSubFrames(int n) const;
  // The first two anchor pairs, only when the set holds at least three.
  bool GetAnchors(int *x1, int *y1, int *x2, int *y2) const;
};

}  // namespace ktrn
