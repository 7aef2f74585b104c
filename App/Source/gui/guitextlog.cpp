#include "gui/guitextlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/gizmo.h"
#include "gui/guilayer.h"
#include "gui/guirect.h"
#include "gui/sprite.h"

namespace ktrn {

GuiTextLog *guiTextLog = nullptr;
const Gizmo *guiTextGizmo = nullptr;

namespace {

// Texts shortened this frame and not drawn yet (a few at most are pending at once).
std::vector<std::string> shortenedTexts;

// A listing field: tabs and line breaks would split it, so they become spaces.
std::string TextLogField(const std::string &s) {
  std::string out = s;
  for (char &c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out.empty() ? "-" : out;
}

int TextLogRound(float v) { return v < 0.0f ? -(int)(-v + 0.5f) : (int)(v + 0.5f); }

}  // namespace

void GuiTextLogShortened(const char *text) {
  if (!guiTextLog || !text) return;
  if (shortenedTexts.size() < 64) shortenedTexts.emplace_back(text);
}

void GuiTextLogAdd(const char *text, float px, float py, float pw, float ph, int sw, int sh) {
  GuiTextLog *log = guiTextLog;
  if (!log || !text || sw <= 0 || sh <= 0) return;
  if (log->entries.size() >= GuiTextLog::kMaxEntries) {
    log->dropped++;
    return;
  }
  GuiTextEntry e;
  e.text = text;
  const float fx = (float)MENU_WIDTH / (float)sw, fy = (float)MENU_HEIGHT / (float)sh;
  e.x = TextLogRound(px * fx);
  e.y = TextLogRound(py * fy);
  e.w = TextLogRound(pw * fx);
  e.h = TextLogRound(ph * fy);
  if (const Gizmo *g = guiTextGizmo) {
    e.gizmo = g->GetName();
    e.value = g->showsValue;
    if (g->page)
      e.page = g->page->GetName();
    else if (g->layer)
      e.page = g->layer->GetName();
    e.hasBox = true;
    e.boxLeft = g->left;
    e.boxTop = g->top;
    e.boxRight = g->right;
    e.boxBottom = g->bottom;
  }
  for (size_t i = 0; i < shortenedTexts.size(); i++)
    if (shortenedTexts[i] == e.text) {
      e.shortened = true;
      shortenedTexts.erase(shortenedTexts.begin() + (long)i);
      break;
    }
  log->entries.push_back(std::move(e));
}

std::string GuiTextLog::Lines() const {
  std::string out;
  char nums[128];
  for (const GuiTextEntry &e : entries) {
    out += "guitext\t";
    out += TextLogField(e.page);
    out += '\t';
    out += TextLogField(e.gizmo);
    snprintf(nums, sizeof nums, "\t%d %d %d %d\t", e.x, e.y, e.w, e.h);
    out += nums;
    if (e.hasBox)
      snprintf(nums, sizeof nums, "%d %d %d %d", e.boxLeft, e.boxTop, e.boxRight, e.boxBottom);
    else
      snprintf(nums, sizeof nums, "-");
    out += nums;
    out += e.shortened && e.value ? "\tshortened value\t" : e.shortened ? "\tshortened\t" : e.value ? "\tvalue\t" : "\t-\t";
    out += TextLogField(e.text);
    out += '\n';
  }
  shortenedTexts.clear();
  return out;
}

bool GuiTextWatch::Settled(const std::string &lines) {
  if (lines == last) {
    still++;
  } else {
    last = lines;
    still = 1;
  }
  if (still < kSettleFrames || lines == written) return false;
  written = lines;
  return true;
}

bool ParseGuiTextLine(const char *line, GuiTextEntry *out) {
  if (!line || !out) return false;
  const char *start = strstr(line, "guitext\t");
  if (!start) return false;
  std::vector<std::string> fields;
  const char *p = start + 8;
  for (;;) {
    const char *tab = strchr(p, '\t');
    if (!tab || fields.size() == 5) {
      size_t n = strlen(p);
      while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r')) n--;
      fields.emplace_back(p, n);
      break;
    }
    fields.emplace_back(p, (size_t)(tab - p));
    p = tab + 1;
  }
  if (fields.size() != 6) return false;
  GuiTextEntry e;
  e.page = fields[0] == "-" ? "" : fields[0];
  e.gizmo = fields[1] == "-" ? "" : fields[1];
  if (sscanf(fields[2].c_str(), "%d %d %d %d", &e.x, &e.y, &e.w, &e.h) != 4) return false;
  if (fields[3] != "-") {
    if (sscanf(fields[3].c_str(), "%d %d %d %d", &e.boxLeft, &e.boxTop, &e.boxRight, &e.boxBottom) != 4) return false;
    e.hasBox = true;
  }
  if (fields[4] != "-" && fields[4] != "shortened" && fields[4] != "value" && fields[4] != "shortened value")
    return false;
  e.shortened = fields[4].compare(0, 9, "shortened") == 0;
  e.value = fields[4].find("value") != std::string::npos;
  e.text = fields[5];
  *out = e;
  return true;
}

bool GuiTextValueType(const char *upperType) {
  if (!upperType) return false;
  const std::string t = upperType;
  if (t.find("HEADER") != std::string::npos) return false;
  return t.find("TEXTVALUE") != std::string::npos || t.compare(0, 9, "APP_TEXT ") == 0 ||
         t.compare(0, 9, "APP_TEXT_") == 0 || t.find("SELBOX") != std::string::npos ||
         t.compare(0, 18, "APP_UNIQUE_DISPLAY") == 0;
}

namespace {

bool HasDigit(const std::string &s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

bool Blank(const std::string &s) { return s.find_first_not_of(' ') == std::string::npos; }

// How many words of at least three letters the text holds.
int Words(const std::string &s) {
  int run = 0, words = 0;
  for (char c : s) {
    run = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? run + 1 : 0;
    if (run == 3) words++;
  }
  return words;
}

// Whether the text begins with its own label: a word of three letters or more and a colon,
// then the value ("setup: GT").
bool LabelFirst(const std::string &s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || Words(s.substr(0, colon)) < 1) return false;
  return !Blank(s.substr(colon + 1));
}

// A value that carries its own name: a number with a word ("10 laps"), its label before it in
// the same text ("setup: GT"), or a message (a sentence, "No Games Available", or a state with
// its own ellipsis, "Searching...").
bool NamesItself(const GuiTextEntry &e) {
  const std::string &s = e.text;
  if (LabelFirst(s)) return true;
  const size_t n = s.size();
  // A state written with its own ellipsis ("Searching...") tells what it is, as a sentence does.
  const bool ongoing = !e.shortened && n > 3 && s.compare(n - 3, 3, "...") == 0 && Words(s) >= 1;
  return (HasDigit(s) && Words(s) >= 1) || Words(s) >= 2 || ongoing;
}

// The lines two texts share: more than half the lower one's height.
bool SameLine(const GuiTextEntry &a, const GuiTextEntry &b) {
  const int oy = (a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h) - (a.y > b.y ? a.y : b.y);
  const int h = a.h < b.h ? a.h : b.h;
  return oy * 2 > h;
}

bool OverWidth(const GuiTextEntry &a, const GuiTextEntry &b) {
  return a.x < b.x + b.w && b.x < a.x + a.w;
}

}  // namespace

std::vector<std::string> CheckGuiTexts(const std::vector<GuiTextEntry> &entries) {
  std::vector<std::string> faults;
  // A unit of slack everywhere: places are rounded from screen pixels.
  const int slack = 1;
  // Texts on one line closer than this read as one ("10Nora Falk").
  const int minGap = 3;
  char line[1024];
  auto who = [](const GuiTextEntry &e) {
    std::string s = "\"" + e.text + "\" (";
    s += e.page.empty() ? "-" : e.page;
    s += " / ";
    s += e.gizmo.empty() ? "-" : e.gizmo;
    char at[64];
    snprintf(at, sizeof at, " at %d,%d %dx%d)", e.x, e.y, e.w, e.h);
    return s + at;
  };
  // Which gizmos drew texts on more than one line: lists.
  std::vector<bool> inList(entries.size(), false), isValue(entries.size(), false);
  for (size_t i = 0; i < entries.size(); i++) {
    const GuiTextEntry &a = entries[i];
    if (!a.hasBox || a.gizmo.empty()) continue;
    for (size_t j = 0; j < entries.size() && !inList[i]; j++)
      if (j != i && entries[j].gizmo == a.gizmo && entries[j].page == a.page && !SameLine(entries[j], a)) inList[i] = true;
  }
  for (size_t i = 0; i < entries.size(); i++) {
    const GuiTextEntry &a = entries[i];
    isValue[i] = a.value && !Blank(a.text) && (HasDigit(a.text) || !inList[i]);
    // A value gizmo that writes its own name first on the line ("Traction Control   Off").
    for (size_t j = 0; j < entries.size() && isValue[i] && !inList[i]; j++) {
      const GuiTextEntry &b = entries[j];
      if (j != i && b.gizmo == a.gizmo && b.page == a.page && SameLine(a, b) && b.x > a.x && !HasDigit(a.text))
        isValue[i] = false;
    }
  }
  for (size_t i = 0; i < entries.size(); i++) {
    const GuiTextEntry &a = entries[i];
    if (a.w <= 0 || a.h <= 0 || Blank(a.text)) continue;
    if (a.x < -slack || a.y < -slack || a.x + a.w > MENU_WIDTH + slack || a.y + a.h > MENU_HEIGHT + slack) {
      snprintf(line, sizeof line, "cut by the screen's edge: %s", who(a).c_str());
      faults.emplace_back(line);
    } else if (a.hasBox && (a.x < a.boxLeft - slack || a.y < a.boxTop - slack || a.x + a.w > a.boxRight + slack ||
                            a.y + a.h > a.boxBottom + slack)) {
      snprintf(line, sizeof line, "outside its box %d,%d-%d,%d: %s", a.boxLeft, a.boxTop, a.boxRight, a.boxBottom,
               who(a).c_str());
      faults.emplace_back(line);
    }
    if (a.shortened) {
      const size_t n = a.text.size();
      const bool ellipsis = n >= 3 && a.text.compare(n - 3, 3, "...") == 0;
      if (!ellipsis) {
        snprintf(line, sizeof line, "cut short without an ellipsis: %s", who(a).c_str());
        faults.emplace_back(line);
      } else if (isValue[i] || HasDigit(a.text)) {
        // A name may lose its end to an ellipsis; a number or a time never reads right cut.
        snprintf(line, sizeof line, "a value cut short: %s", who(a).c_str());
        faults.emplace_back(line);
      }
    }
    if (isValue[i] && !NamesItself(a)) {
      bool named = false;
      for (size_t j = 0; j < entries.size() && !named; j++) {
        const GuiTextEntry &b = entries[j];
        if (j == i || isValue[j] || Blank(b.text) || b.w <= 0 || b.h <= 0) continue;
        if (inList[i])
          named = b.gizmo == a.gizmo && b.page == a.page &&
                  ((b.y + b.h <= a.y + slack && OverWidth(a, b)) ||
                   (SameLine(a, b) && b.x + b.w <= a.x + slack && b.text.back() == ':'));
        else
          named = (SameLine(a, b) && b.x + b.w <= a.x + slack) ||
                  (b.y + b.h <= a.y + slack && b.y + b.h >= a.y - 8 && OverWidth(a, b));
      }
      if (!named) {
        snprintf(line, sizeof line, "a value without a name: %s", who(a).c_str());
        faults.emplace_back(line);
      }
    }
    for (size_t j = i + 1; j < entries.size(); j++) {
      const GuiTextEntry &b = entries[j];
      if (b.w <= 0 || b.h <= 0 || Blank(b.text)) continue;
      // The same text drawn twice in one place reads as one.
      if (a.text == b.text && a.x == b.x && a.y == b.y) continue;
      const int ox = (a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w) - (a.x > b.x ? a.x : b.x);
      const int oy = (a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h) - (a.y > b.y ? a.y : b.y);
      if (ox > slack && oy > slack) {
        snprintf(line, sizeof line, "overlap: %s and %s", who(a).c_str(), who(b).c_str());
        faults.emplace_back(line);
      } else if (SameLine(a, b) && ox > -minGap) {
        snprintf(line, sizeof line, "run together: %s and %s", who(a).c_str(), who(b).c_str());
        faults.emplace_back(line);
      }
    }
  }
  return faults;
}

}  // namespace ktrn
