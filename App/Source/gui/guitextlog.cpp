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
    out += e.shortened ? "\tshortened\t" : "\t-\t";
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
  if (fields[4] != "-" && fields[4] != "shortened") return false;
  e.shortened = fields[4] == "shortened";
  e.text = fields[5];
  *out = e;
  return true;
}

std::vector<std::string> CheckGuiTexts(const std::vector<GuiTextEntry> &entries) {
  std::vector<std::string> faults;
  // A unit of slack everywhere: places are rounded from screen pixels.
  const int slack = 1;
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
  for (size_t i = 0; i < entries.size(); i++) {
    const GuiTextEntry &a = entries[i];
    if (a.w <= 0 || a.h <= 0) continue;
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
      }
    }
    for (size_t j = i + 1; j < entries.size(); j++) {
      const GuiTextEntry &b = entries[j];
      if (b.w <= 0 || b.h <= 0) continue;
      // The same text drawn twice in one place reads as one.
      if (a.text == b.text && a.x == b.x && a.y == b.y) continue;
      const int ox = (a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w) - (a.x > b.x ? a.x : b.x);
      const int oy = (a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h) - (a.y > b.y ? a.y : b.y);
      if (ox > slack && oy > slack) {
        snprintf(line, sizeof line, "overlap: %s and %s", who(a).c_str(), who(b).c_str());
        faults.emplace_back(line);
      }
    }
  }
  return faults;
}

}  // namespace ktrn
