// The list of texts a GUI frame drew: each with the page and gizmo that drew it, its rectangle
// and its gizmo's box in menu units (800 x 600 whatever the screen), so a listing can show where
// texts overlap, leave their box or the screen. None is attached by default, and then the hook
// in the text drawing costs one pointer test. A checker reads such listings back and names the
// faults a player would see.
#pragma once
#include <string>
#include <vector>

namespace ktrn {

class Gizmo;

struct GuiTextEntry {
  std::string page, gizmo, text;
  int x = 0, y = 0, w = 0, h = 0;                        // the drawn text, menu units
  bool hasBox = false;                                   // drawn by a gizmo
  int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;  // that gizmo's rectangle
  bool shortened = false;                                // cut to fit before it was drawn
  bool value = false;                                    // drawn by a gizmo that shows values
};

class GuiTextLog {
public:
  std::vector<GuiTextEntry> entries;
  // At most this many entries a frame; the rest are counted.
  static constexpr size_t kMaxEntries = 4000;
  int dropped = 0;

  void Clear() {
    entries.clear();
    dropped = 0;
  }
  // The listing: one tab-separated "guitext" line per entry (without the header).
  std::string Lines() const;
};

// Which frames' listings are worth writing: a page's texts once they have stood still for a
// few frames (an animation or a scrolling text never does) and differ from the last written.
class GuiTextWatch {
public:
  static constexpr int kSettleFrames = 3;
  // True when this frame's listing is to be written.
  bool Settled(const std::string &lines);
  void Reset() {
    last.clear();
    written.clear();
    still = 0;
  }

private:
  std::string last, written;
  int still = 0;
};

// The attached list, null when none.
extern GuiTextLog *guiTextLog;
// The gizmo whose contents are being drawn (set by Gizmo::Draw), null outside one.
extern const Gizmo *guiTextGizmo;

// The hook of the text drawing: a text drawn at (px, py) of size pw x ph pixels on a screen of
// sw x sh pixels.
void GuiTextLogAdd(const char *text, float px, float py, float pw, float ph, int sw, int sh);
// The text was shortened to fit before it is drawn (the next entry of that text is marked).
void GuiTextLogShortened(const char *text);

// One listing line back into an entry: false when the line is no "guitext" line. The line may
// carry a prefix before "guitext\t" (a trace log's source and line).
bool ParseGuiTextLine(const char *line, GuiTextEntry *out);

// Whether a gizmo of that (upper-case) menu type shows values of the game rather than names:
// the value texts, the application's own texts and the lists.
bool GuiTextValueType(const char *upperType);

// The faults of one frame's texts, one sentence each: two texts over each other or run together
// on a line, a text past the screen's edge, a text past its gizmo's box, a text cut short
// without an ellipsis, a value cut short at all, and a value without a name.
//
// A value is a text of a gizmo that shows values: in a list (a gizmo with texts on several
// lines) a text holding a digit, elsewhere any. Its name is a text that is no value: in a list,
// one of the list's own above it in its column (the list's heading) or a label ending in ':'
// before it on its line; elsewhere one on its line before it, or just above it over its width. A value holding a digit and a word of three
// letters or more names itself ("10 laps"), and so do a text that begins with its own label and
// a colon ("setup: GT") and a sentence of two such words or more (a message).
std::vector<std::string> CheckGuiTexts(const std::vector<GuiTextEntry> &entries);

}  // namespace ktrn
