#include "tools/zektool/genmenu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/gentext.h"
#include "tools/zektool/genui.h"

namespace zekgen {

namespace {

struct MenuGizmo {
  std::string type, name, caption1, caption2, friendName, release, click;
  std::string caption3;  // a command word or a macro's text
  bool placed = false;
  int x = 0, y = 0;
  int w = 0, h = 0;                          // size=W,H: 0 keeps the attribute set's
  std::vector<std::pair<int, int>> offsets;  // offset=X,Y;X,Y...: the gizmo's own anchors
  // spin=NAME, check=NAME or slider=NAME: a setting row showing the option's name;
  // value=NAME: a row that only shows a setting (a host's rules as a client sees them).
  // cycle=NAME: a spin box whose value starts after the left arrow and steps down left of the
  // right arrow (its arrows laid out the other way).
  enum { NO_ROW, SPIN_ROW, CHECK_ROW, SLIDER_ROW, VALUE_ROW, CYCLE_ROW } row = NO_ROW;
  // headings: a text read rather than chosen from (the help), whose second font is the large
  // one its headings are written in.
  bool headings = false;
  // picture: a picture drawn alone, without a button's face behind it (an icon, a chart).
  bool picture = false;
  // banner: a text written in the page title's large font (a title that changes).
  bool banner = false;
  // small: a list whose rows are written in the small list font, as a list laid out in columns.
  bool small = false;
};

struct MenuPage {
  std::string name, esc, enter, back, title;
  bool popup = false;
  std::vector<MenuGizmo> gizmos;
};

std::vector<std::string> SplitBars(const std::string &line) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : line) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// Texts go between double quotes in the description: a quote or a line break in one would
// end it early.
bool PlainText(const std::string &s) { return s.find_first_of("\"\r\n") == std::string::npos; }

std::string UpperCase(const std::string &s) {
  std::string u;
  for (char c : s) u.push_back((char)toupper((unsigned char)c));
  return u;
}

// Texts and list gizmos draw no frame; every other gizmo is a button of the button set.
bool IsTextType(const std::string &type) {
  std::string u;
  for (char c : type) u.push_back((char)toupper((unsigned char)c));
  // A text entry is a box to type in: it takes a button's frame, as the "TextInput_" ones do.
  if (u.find("_TEXTENTRY") != std::string::npos) return false;
  return u.find("_TEXT") != std::string::npos || u.find("TOOLTIP") != std::string::npos ||
         u.find("SELBOX") != std::string::npos || u.find("ANIMATION") != std::string::npos ||
         u.find("FILTEREDVEHICLES") != std::string::npos || u.find("PLAYERLIST") != std::string::npos;
}

bool AddActions(std::string &out, const char *event, const std::string &list, std::string &error) {
  if (list.empty()) return true;
  Add(out, "      ACTIONS=\"%s\"\n      {\n", event);
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ';')) {
    const size_t colon = item.find(':');
    const std::string verb = item.substr(0, colon), target = colon == std::string::npos ? "" : item.substr(colon + 1);
    if (verb == "DO_PAGE" || verb == "DO_LAYER" || verb == "SIMULATECLICK") {
      if (target.empty()) return error = verb + " needs a target", false;
      Add(out, "        %s=\"%s\"\n", verb.c_str(), target.c_str());
    } else if (verb == "EXIT_GAME" || verb == "DROP_POPUPS" || verb == "DO_LAST_PAGE") {
      Add(out, "        %s\n", verb.c_str());
    } else {
      return error = "unknown action " + verb, false;
    }
  }
  out += "      }\n";
  return true;
}

const char kButtonSet[] = "Front Button";
const char kTextSet[] = "Front Text";
// The showroom's fade: the car page's own background over the whole screen, so that a car
// appears out of the page and goes back into it.
const char kMaskSet[] = "Front Mask";
const char kMaskType[] = "App_Unique_ShowroomMask";
const char kSpinSet[] = "Front Spin Row";
const char kCheckSet[] = "Front Check Row";
const char kSliderSet[] = "Front Slider Row";
const char kValueSet[] = "Front Value Row";
const char kTitleSet[] = "Front Title";
const char kListSet[] = "Front Column List";
const char kReadingSet[] = "Front Reading";
const char kMapSet[] = "Front Track Map";
const char kPositionSet[] = "Front Position Slider";
const char kPlainSet[] = "Front Plain";
const char kChooserSet[] = "Front Track Chooser";
const char kPictureSet[] = "Front Picture";
enum { BUTTON_W = 240, BUTTON_H = 40, ROW_STEP = 52, FIRST_ROW = 150, LEFT_X = 130, RIGHT_X = 430 };

// A button with a size of its own: its own attribute set, whose frames are that size.
bool IsSizedButton(const MenuGizmo &g) {
  if (g.w <= 0 || g.h <= 0 || g.row != MenuGizmo::NO_ROW || g.picture || g.banner || IsTextType(g.type)) return false;
  const std::string u = UpperCase(g.type);
  return u.find("BUTTON") != std::string::npos || u == "APP_REPLAY_TV_CAMERA";
}

std::string SizedButtonSet(int w, int h) { return std::string(kButtonSet) + " " + std::to_string(w) + "x" + std::to_string(h); }

// The button's states: 0 idle, 1 pressed, 2 under the cursor, 3 pressed under it, 4 disabled.
// A button given its own size keeps its caption's size under the cursor (the lighter face shows
// it), so a caption that fits the button keeps fitting.
void AddButtonSet(std::string &out, const std::string &name, int w, int h, const char *hoverFont) {
  const char *frames[] = {"FrontIdle.bmp", "FrontPressed.bmp", "FrontHover.bmp", "FrontPressed.bmp",
                          "FrontDisabled.bmp"};
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"%s\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n", name.c_str(), w, h, hoverFont);
  for (int s = 0; s < 5; s++)
    Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", s, frames[s], w, h);
  out += "}\n";
}

void AddHeader(std::string &out, const std::vector<std::pair<int, int>> &buttonSizes) {
  out += "// The front end's menu, generated from its page list: do not edit.\n"
         "SOURCE_MAS=\"UIASSETS.ZEK\"\n";
  // Each style draws in its own colour so that a value shown in the third style (a detail above
  // what the machine is rated for) or a disabled gizmo's text can be told apart on screen.
  const struct {
    const char *name, *file;
    int a, r, g, b;
  } fonts[] = {{"Front Small", "FTFRONT14", 255, 255, 200, 40},
               {"Front Normal", "FTFRONT18", 255, 255, 255, 255},
               {"Front Large", "FTFRONT24", 255, 255, 255, 255},
               {"Front Disabled", "FTFRONT18", 255, 128, 128, 128},
               {"Front Label", "FTFRONT14", 255, 214, 222, 234},
               {"Front Value", "FTFRONT16", 255, 255, 255, 255},
               {"Front Label Disabled", "FTFRONT14", 255, 128, 128, 128},
               {"Front List", "FTFRONT14", 255, 235, 240, 248},
               {"Front Selected", "FTFRONT18", 255, 255, 200, 40}};
  for (const auto &f : fonts)
    Add(out, "OPTIONSFONT=\"%s\"\n{\n  FILE=\"%s\"\n  COLORARGB=(%d,%d,%d,%d)\n}\n", f.name, f.file, f.a, f.r, f.g,
        f.b);
  AddButtonSet(out, kButtonSet, BUTTON_W, BUTTON_H, "Front Large");
  for (const auto &size : buttonSizes)
    AddButtonSet(out, SizedButtonSet(size.first, size.second), size.first, size.second, "Front Normal");
  // A picture alone: no frame of its own.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n}\n", kPictureSet, BUTTON_W, BUTTON_H);
  // A list's chosen row is drawn in its second font: the size of the others, so it stays in its row.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Selected\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n}\n", kTextSet, BUTTON_W * 2 + 60, BUTTON_H);
  // A text to read: its headings stand out in the large font.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n}\n", kReadingSet, BUTTON_W * 2 + 60, BUTTON_H);
  // The setting rows: each family reads its fonts by its own numbers (a spin box its value in the
  // first and its name in the second, a check box and a slider their name in the first).
  const struct {
    const char *name, *fonts[4];
    std::vector<std::pair<int, const char *>> frames;
  } rowSets[] = {
      {kSpinSet,
       {"Front Value", "Front Label", "Front Small", "Front Label Disabled"},
       {{0, "FrontSpinIdle.bmp"}, {1, "FrontSpinIdle.bmp"}, {2, "FrontSpinDown.bmp"}, {3, "FrontSpinUp.bmp"},
        {4, "FrontSpinDown.bmp"}, {5, "FrontSpinUp.bmp"}, {6, "FrontSpinOff.bmp"}}},
      {kCheckSet,
       {"Front Label", "Front Label", "Front Label Disabled", "Front Label Disabled"},
       {{0, "FrontCheckOn.bmp"}, {1, "FrontCheckOff.bmp"}, {2, "FrontCheckOnLit.bmp"}, {3, "FrontCheckOffLit.bmp"},
        {4, "FrontCheckOnDis.bmp"}, {5, "FrontCheckOffDis.bmp"}}},
      {kValueSet,
       {"Front Label", "Front Value", "Front Small", "Front Label Disabled"},
       {{0, "FrontValueRow.bmp"}}},
      {kSliderSet,
       {"Front Label", "Front Value", "Front Small", "Front Label Disabled"},
       {{0, "FrontSlider.bmp"}, {1, "FrontSlider.bmp"}, {2, "FrontSliderBar.bmp"}, {3, "FrontSliderKnob.bmp"}}},
  };
  for (const auto &set : rowSets) {
    Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n", set.name, SETTING_ROW_W, SETTING_ROW_H);
    for (int f = 0; f < 4; f++) Add(out, "  FONT%d=\"%s\"\n", f + 1, set.fonts[f]);
    for (const auto &frame : set.frames) {
      const bool bar = strcmp(frame.second, "FrontSliderBar.bmp") == 0, knob = strcmp(frame.second, "FrontSliderKnob.bmp") == 0;
      Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", frame.first, frame.second,
          bar ? 96 : knob ? 10 : SETTING_ROW_W, bar ? 8 : knob ? 22 : SETTING_ROW_H);
    }
    out += "}\n";
  }
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front List\"\n  FONT2=\"Front Small\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Label Disabled\"\n}\n", kListSet, BUTTON_W * 2 + 60, BUTTON_H);
  // The track map: a ring at each corner (state 1, lit: 2); frames count in order, so state 0
  // (the map itself) has a clear one.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n", kMapSet, BUTTON_W, BUTTON_H);
  for (int st = 0; st <= 2; st++)
    Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", st,
        st == 0 ? kMapClearFile : st == 1 ? kMapMarkFile : kMapMarkLitFile, MAP_MARK_SIZE, MAP_MARK_SIZE);
  out += "}\n";
  // The replay's position: a groove the slider's width, the filled part and the knob of the
  // setting rows' sliders.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Label\"\n  FONT2=\"Front Value\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Label Disabled\"\n", kPositionSet, POSITION_SLIDER_W, POSITION_SLIDER_H);
  const struct {
    const char *file;
    int w, h;
  } positionFrames[] = {{kPositionGrooveFile, POSITION_SLIDER_W, POSITION_SLIDER_H},
                        {kPositionGrooveFile, POSITION_SLIDER_W, POSITION_SLIDER_H},
                        {"FrontSliderBar.bmp", 96, 8},
                        {"FrontSliderKnob.bmp", 10, 22}};
  for (int st = 0; st < 4; st++)
    Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", st, positionFrames[st].file,
        positionFrames[st].w, positionFrames[st].h);
  out += "}\n";
  // Gizmos that draw all they show themselves (the replay's view of the race).
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n}\n", kPlainSet, BUTTON_W, BUTTON_H);
  // The track chooser: its window's frame round the middle cell in every state.
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n", kChooserSet, CHOOSER_W, CHOOSER_H);
  for (int st = 0; st < 5; st++)
    Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", st, kChooserFrameFile,
        CHOOSER_W, CHOOSER_H);
  out += "}\n";
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(760,44)\n  FONT1=\"Front Large\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Large\"\n  FONT4=\"Front Large\"\n}\n", kTitleSet);
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(800,600)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n  FRAME=0\n  {\n    SURFACE=\"DFMainBk.jpg\"\n"
           "    POS-W-H=(0,0,800,600)\n  }\n}\n",
      kMaskSet);
}

// A setting row's set, place, anchors and name: the name left in its label cell; a spin box's
// value between the arrows of the value cell (a press left of it steps down, right of it up), a
// check box's box, a slider's track with its number after it.
void AddSettingRow(std::string &out, const MenuGizmo &g, int x, int y) {
  const int w = SETTING_ROW_W, h = SETTING_ROW_H, s = SETTING_ROW_SPLIT;
  const char *set = g.row == MenuGizmo::SPIN_ROW || g.row == MenuGizmo::CYCLE_ROW ? kSpinSet
                    : g.row == MenuGizmo::CHECK_ROW ? kCheckSet
                    : g.row == MenuGizmo::VALUE_ROW ? kValueSet
                                                    : kSliderSet;
  Add(out, "      ATTRIBUTESET=\"%s\"\n      POS-W-H=(%d,%d,%d,%d)\n", set, x, y, w, h);
  std::vector<std::pair<int, int>> anchors;
  if (g.row == MenuGizmo::SPIN_ROW)
    anchors = {{s + 22, 0}, {w - 22, h}, {10, 0}, {s - 4, h}};
  else if (g.row == MenuGizmo::CYCLE_ROW)
    anchors = {{w - 22, 0}, {s + 26, 6}, {10, 0}, {s - 4, h}};
  else if (g.row == MenuGizmo::CHECK_ROW)
    anchors = {{0, 0}, {w, h}, {10, 5}, {s - 4, h}};
  else if (g.row == MenuGizmo::VALUE_ROW)
    anchors = {{10, 0}, {s + 10, 0}};
  else
    anchors = {{s + 10, 12}, {s + 106, 20}, {10, 5}, {s + 110, 0}, {w - 4, h}};
  for (const auto &a : anchors) Add(out, "      OFFSET=(%d,%d)\n", a.first, a.second);
  Add(out, "      CAPTION1=\"%s\"\n", g.caption1.c_str());
  // Names start at the left of their cell.
  if (g.row != MenuGizmo::SLIDER_ROW && g.row != MenuGizmo::VALUE_ROW) out += "      CAPTION2=\"L\"\n";
}

void AddPage(std::string &out, const MenuPage &p, std::string &error, bool &ok) {
  out += "  PAGE\n  {\n";
  Add(out, "    NAME=\"%s\"\n", p.name.c_str());
  out += p.popup ? "    POS-W-H=(150,120,500,360)\n" : "    POS-W-H=(0,0,800,600)\n";
  if (!p.esc.empty()) Add(out, "    ESCTARGET=\"%s\"\n", p.esc.c_str());
  if (!p.enter.empty()) Add(out, "    ENTERTARGET=\"%s\"\n", p.enter.c_str());
  // Without a picture the page is not drawn and takes no mouse input.
  const std::string &back = !p.back.empty() ? p.back : p.popup ? std::string(kMenuPopupBack) : std::string(kMenuPageBack);
  Add(out, "    SURFACE=\"%s\"\n", back.c_str());
  // The title in the backdrop's band.
  if (!p.title.empty())
    Add(out, "    GIZMO=\"Generic_Text_Align_Left\"\n    {\n      NAME=\"%s Title\"\n      ATTRIBUTESET=\"%s\"\n"
             "      POS-W-H=(20,38,760,44)\n      CAPTION1=\"%s\"\n    }\n",
        p.name.c_str(), kTitleSet, p.title.c_str());
  std::vector<const MenuGizmo *> flowing, rows;
  for (const MenuGizmo &g : p.gizmos)
    if (!g.placed) (g.row != MenuGizmo::NO_ROW ? rows : flowing).push_back(&g);
  const size_t half = (flowing.size() + 1) / 2;
  for (const MenuGizmo &g : p.gizmos) {
    int x = g.x, y = g.y;
    if (!g.placed && g.row != MenuGizmo::NO_ROW) {
      // Setting rows fill the left column, then the right one.
      size_t at = 0;
      while (rows[at] != &g) at++;
      const bool right = at >= SETTING_ROWS_PER_COLUMN;
      x = right ? SETTING_ROW_RIGHT_X : SETTING_ROW_LEFT_X;
      y = SETTING_ROW_TOP + SETTING_ROW_STEP * (int)(right ? at - SETTING_ROWS_PER_COLUMN : at);
    } else if (!g.placed) {
      size_t at = 0;
      while (flowing[at] != &g) at++;
      const bool right = at >= half;
      x = right ? RIGHT_X : LEFT_X;
      y = FIRST_ROW + ROW_STEP * (int)(right ? at - half : at);
    }
    Add(out, "    GIZMO=\"%s\"\n    {\n      NAME=\"%s\"\n", g.type.c_str(), g.name.c_str());
    if (g.row != MenuGizmo::NO_ROW) {
      AddSettingRow(out, g, x, y);
      if (!AddActions(out, "CLICK", g.click, error) || !AddActions(out, "RELEASE", g.release, error)) {
        error = "gizmo " + g.name + ": " + error;
        ok = false;
      }
      out += "    }\n";
      continue;
    }
    const bool text = IsTextType(g.type);
    const bool mask = g.type == kMaskType;
    const bool map = g.type == "APP_Picture_TrackDisplay" || g.type == "APP_Picture_TrackInfoDisplay";
    const bool chooser = g.type == "APP_SpinBox_TrackSelect" || g.type == "APP_SpinBox_MultiTrackSelect";
    const bool position = g.type == "APP_Slider_Replay_Position";
    const bool plain = g.type == "APP_Picture_ReplayDisplay";
    // A list laid out in columns (its second caption) is written small, so that its columns fit.
    const bool columns = g.small || (text && !g.caption2.empty() && isdigit((unsigned char)g.caption2[0]) &&
                                     (UpperCase(g.type).find("SELBOX") != std::string::npos ||
                                      UpperCase(g.type).find("FILTEREDVEHICLES") != std::string::npos));
    const std::string set = mask         ? kMaskSet
                            : map        ? kMapSet
                            : chooser    ? kChooserSet
                            : position   ? kPositionSet
                            : plain      ? kPlainSet
                            : columns    ? kListSet
                            : g.headings ? kReadingSet
                            : g.picture  ? kPictureSet
                            : g.banner   ? kTitleSet
                            : text       ? kTextSet
                            : IsSizedButton(g) ? SizedButtonSet(g.w, g.h)
                                               : kButtonSet;
    Add(out, "      ATTRIBUTESET=\"%s\"\n", set.c_str());
    if (g.w > 0)
      Add(out, "      POS-W-H=(%d,%d,%d,%d)\n", x, y, g.w, g.h);
    else if (text)
      Add(out, "      POS-W-H=(%d,%d,%d,%d)\n", x, y, BUTTON_W * 2 + 60, BUTTON_H);
    else
      Add(out, "      POSITION=(%d,%d)\n", x, y);
    for (const auto &o : g.offsets) Add(out, "      OFFSET=(%d,%d)\n", o.first, o.second);
    if (!g.caption1.empty()) Add(out, "      CAPTION1=\"%s\"\n", g.caption1.c_str());
    if (!g.caption2.empty()) Add(out, "      CAPTION2=\"%s\"\n", g.caption2.c_str());
    if (!g.caption3.empty()) Add(out, "      CAPTION3=\"%s\"\n", g.caption3.c_str());
    if (!g.friendName.empty()) Add(out, "      FRIENDGIZMO=\"%s\"\n", g.friendName.c_str());
    if (!AddActions(out, "CLICK", g.click, error) || !AddActions(out, "RELEASE", g.release, error)) {
      error = "gizmo " + g.name + ": " + error;
      ok = false;
    }
    out += "    }\n";
  }
  out += "  }\n";
}

}  // namespace

const char kMenuPageBack[] = "FrontPage.tga";
const char kMapClearFile[] = "FrontClear.tga";
const char kMapMarkFile[] = "FrontMapMark.tga";
const char kMapMarkLitFile[] = "FrontMapMarkLit.tga";
const char kChooserFrameFile[] = "FrontChooser.tga";
const char kPositionGrooveFile[] = "FrontGroove.bmp";
const char kMenuPopupBack[] = "FrontPopup.tga";

std::vector<unsigned char> MenuBackdrop(int width, int height) {
  std::vector<unsigned char> bytes;
  if (width < 1 || height < 1) return bytes;
  // Rows of one colour each, so the run-length file stays small; the band sits a tenth down.
  const int bandTop = height / 20, bandBottom = bandTop + height / 10, edge = bandBottom + 2;
  std::vector<uint32_t> pixels((size_t)width * (size_t)height);
  for (int y = 0; y < height; y++) {
    uint32_t rgb;
    if (y >= bandTop && y < bandBottom)
      rgb = 0x1C2C44;
    else if (y >= bandBottom && y < edge)
      rgb = 0xC8A028;
    else {
      const int shade = 0x18 - 0x14 * y / height;  // 0x18 at the top down to 0x04
      rgb = (uint32_t)(shade / 2) << 16 | (uint32_t)(shade * 3 / 4) << 8 | (uint32_t)(shade + 8);
    }
    for (int x = 0; x < width; x++) pixels[(size_t)y * (size_t)width + (size_t)x] = 0xFF000000u | rgb;
  }
  ImageView view = {reinterpret_cast<uint8_t *>(pixels.data()), width * 4, width, height, SYS_GFX_A8R8G8B8};
  std::vector<uint8_t> tga;
  if (!EncodeTgaImage(&tga, view, 24, true)) return bytes;
  bytes.assign(tga.begin(), tga.end());
  return bytes;
}

std::vector<unsigned char> SettingRowPicture(int kind) {
  const uint32_t labelCell = 0x16263C, valueIdle = 0x2A4A6A, valueOff = 0x3A3A40, gold = 0xC8A028, lit = 0xF0D060,
                 ink = 0xD8E0EA, dim = 0x70747C;
  int w = SETTING_ROW_W, h = SETTING_ROW_H;
  if (kind == ROW_SLIDER_BAR) w = 96, h = 8;
  if (kind == ROW_SLIDER_KNOB) w = 10, h = 22;
  std::vector<uint32_t> px((size_t)w * (size_t)h);
  auto fill = [&](int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < h; y++)
      for (int x = x0 < 0 ? 0 : x0; x < x1 && x < w; x++) px[(size_t)y * (size_t)w + (size_t)x] = 0xFF000000u | rgb;
  };
  if (kind == ROW_SLIDER_BAR) {
    fill(0, 0, w, h, gold);
    fill(0, 0, w, 2, lit);
  } else if (kind == ROW_SLIDER_KNOB) {
    fill(0, 0, w, h, ink);
    fill(2, 2, w - 2, h - 2, 0xB0B8C4);
  } else {
    const bool disabled = kind == ROW_SPIN_DISABLED || kind == ROW_CHECK_ON_DISABLED || kind == ROW_CHECK_OFF_DISABLED;
    const bool hover = kind == ROW_CHECK_ON_LIT || kind == ROW_CHECK_OFF_LIT;
    const int s = SETTING_ROW_SPLIT;
    // The label cell with a thin gold rule under it, then the value cell.
    fill(0, 0, s - 4, h, labelCell);
    fill(0, h - 1, s - 4, h, 0x2C4466);
    fill(s, 0, w, h, disabled ? valueOff : hover ? 0x3A6A9A : valueIdle);
    fill(s, 0, w, 1, disabled ? dim : 0x4A7AA8);
    if (kind <= ROW_SPIN_DISABLED) {
      // An arrow at each end of the value cell: left steps down, right steps up.
      const uint32_t left = disabled ? dim : kind == ROW_SPIN_DOWN_LIT ? lit : gold;
      const uint32_t right = disabled ? dim : kind == ROW_SPIN_UP_LIT ? lit : gold;
      for (int i = 0; i < 8; i++) {
        fill(s + 6 + i, h / 2 - i, s + 7 + i, h / 2 + i + 1, left);
        fill(w - 7 - i, h / 2 - i, w - 6 - i, h / 2 + i + 1, right);
      }
    } else if (kind <= ROW_CHECK_OFF_DISABLED) {
      // A box in the middle of the value cell, filled when the option is on.
      const bool on = kind == ROW_CHECK_ON || kind == ROW_CHECK_ON_LIT || kind == ROW_CHECK_ON_DISABLED;
      const int bx = s + (w - s) / 2 - 10, by = h / 2 - 10;
      fill(bx, by, bx + 20, by + 20, disabled ? dim : ink);
      fill(bx + 2, by + 2, bx + 18, by + 18, 0x10182A);
      if (on) fill(bx + 5, by + 5, bx + 15, by + 15, disabled ? dim : gold);
    } else if (kind == ROW_VALUE) {
      // Nothing to press: the value cell alone.
    } else {
      // The slider's groove from its track's start to its end (the anchors 8 right of the split).
      fill(s + 10, h / 2 - 4, s + 10 + 96, h / 2 + 4, 0x10182A);
    }
  }
  return PixelsBmp(w, h, px);
}

bool MakeMenuText(const std::string &source, std::string &menu, std::string &error) {
  std::vector<MenuPage> pages;
  std::stringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    const std::vector<std::string> parts = SplitBars(line);
    auto fail = [&](const std::string &why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    for (const std::string &p : parts)
      if (!PlainText(p)) return fail("a text holds a double quote");
    if (parts[0] == "page" || parts[0] == "popup") {
      if (parts.size() < 2 || parts[1].empty()) return fail("a page needs a name");
      MenuPage p;
      p.name = parts[1];
      p.popup = parts[0] == "popup";
      for (size_t i = 2; i < parts.size(); i++) {
        const size_t eq = parts[i].find('=');
        const std::string key = parts[i].substr(0, eq), value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
        if (key == "esc")
          p.esc = value;
        else if (key == "enter")
          p.enter = value;
        else if (key == "back" && !value.empty())
          p.back = value;
        else if (key == "back")
          return fail("back needs a picture name");
        else if (key == "title")
          p.title = value;
        else
          return fail("unknown page key " + key);
      }
      pages.push_back(p);
    } else if (parts[0] == "gizmo") {
      if (pages.empty()) return fail("a gizmo before the first page");
      if (parts.size() < 3 || parts[1].empty() || parts[2].empty()) return fail("a gizmo needs a type and a name");
      MenuGizmo g;
      g.type = parts[1];
      g.name = parts[2];
      for (size_t i = 3; i < parts.size(); i++) {
        const size_t eq = parts[i].find('=');
        const std::string key = parts[i].substr(0, eq), value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
        if (key == "spin" || key == "check" || key == "slider" || key == "value" || key == "cycle") {
          if (value.empty()) return fail(key + " needs the setting's name");
          g.row = key == "spin"     ? MenuGizmo::SPIN_ROW
                  : key == "cycle"  ? MenuGizmo::CYCLE_ROW
                  : key == "check"  ? MenuGizmo::CHECK_ROW
                  : key == "slider" ? MenuGizmo::SLIDER_ROW
                                    : MenuGizmo::VALUE_ROW;
          g.caption1 = value;
        } else if (key == "caption")
          g.caption1 = value;
        else if (key == "headings")
          g.headings = true;
        else if (key == "picture")
          g.picture = true;
        else if (key == "banner")
          g.banner = true;
        else if (key == "small")
          g.small = true;
        else if (key == "caption2")
          g.caption2 = value;
        else if (key == "caption3")
          g.caption3 = value;
        else if (key == "friend")
          g.friendName = value;
        else if (key == "release")
          g.release = value;
        else if (key == "click")
          g.click = value;
        else if (key == "place") {
          if (sscanf(value.c_str(), "%d,%d", &g.x, &g.y) != 2 || g.x < 0 || g.y < 0 || g.x > 800 || g.y > 600)
            return fail("place needs X,Y inside 800 x 600");
          g.placed = true;
        } else if (key == "size") {
          if (sscanf(value.c_str(), "%d,%d", &g.w, &g.h) != 2 || g.w <= 0 || g.h <= 0 || g.w > 800 || g.h > 600)
            return fail("size needs W,H inside 800 x 600");
        } else if (key == "offset") {
          std::stringstream list(value);
          std::string one;
          while (std::getline(list, one, ';')) {
            int ox = 0, oy = 0;
            if (sscanf(one.c_str(), "%d,%d", &ox, &oy) != 2 || ox < 0 || oy < 0 || ox > 800 || oy > 600)
              return fail("offset needs X,Y pairs inside 800 x 600");
            g.offsets.emplace_back(ox, oy);
          }
        } else {
          return fail("unknown gizmo key " + key);
        }
      }
      pages.back().gizmos.push_back(g);
    } else {
      return fail("unknown line kind " + parts[0]);
    }
  }
  for (const MenuPage &p : pages) {
    int rows = 0;
    for (const MenuGizmo &g : p.gizmos) rows += g.row != MenuGizmo::NO_ROW && !g.placed;
    if (rows > 2 * SETTING_ROWS_PER_COLUMN)
      return error = "page " + p.name + " has " + std::to_string(rows) + " setting rows, more than " +
                     std::to_string(2 * SETTING_ROWS_PER_COLUMN) + " fit",
             false;
  }
  bool mainMenu = false;
  for (const MenuPage &p : pages) mainMenu = mainMenu || p.name == "MAIN MENU";
  if (!mainMenu) return error = "no page \"MAIN MENU\"", false;
  // Each size a button is given once, in order, so the text stays the same every run.
  std::vector<std::pair<int, int>> buttonSizes;
  for (const MenuPage &p : pages)
    for (const MenuGizmo &g : p.gizmos) {
      if (!IsSizedButton(g)) continue;
      if (g.w > MENU_BUTTON_FACE_W || g.h > MENU_BUTTON_FACE_H)
        return error = "button " + g.name + " is larger than its face (" + std::to_string(MENU_BUTTON_FACE_W) + " x " +
                       std::to_string(MENU_BUTTON_FACE_H) + ")",
               false;
      buttonSizes.emplace_back(g.w, g.h);
    }
  std::sort(buttonSizes.begin(), buttonSizes.end());
  buttonSizes.erase(std::unique(buttonSizes.begin(), buttonSizes.end()), buttonSizes.end());

  menu.clear();
  AddHeader(menu, buttonSizes);
  bool ok = true;
  for (int modal = 0; modal < 2; modal++) {
    Add(menu, "LAYER=\"%s\"\n{\n  NAME=\"%s\"\n", modal ? "MODAL" : "NORMAL", modal ? "Popups" : "Pages");
    for (const MenuPage &p : pages)
      if (p.popup == (modal == 1)) AddPage(menu, p, error, ok);
    menu += "}\n";
  }
  menu += "DOPAGE\n";
  return ok;
}

namespace {

bool ReadWhole(const std::string &path, std::string &out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

bool GenerateMenu(const std::string &srcDir, const std::string &outDir) {
  std::string source, help, credits, menu, error;
  if (!ReadWhole(srcDir + "/menu.txt", source) || !ReadWhole(srcDir + "/help.txt", help) ||
      !ReadWhole(srcDir + "/credits.txt", credits)) {
    fprintf(stderr, "zektool: cannot read menu.txt, help.txt and credits.txt in %s\n", srcDir.c_str());
    return false;
  }
  // Each family of pages may keep its own "pages_*.txt" beside menu.txt; they follow it in name order.
  std::vector<std::string> extra;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(srcDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 10 && name.compare(0, 6, "pages_") == 0 && name.compare(name.size() - 4, 4, ".txt") == 0)
      extra.push_back(name);
  }
  std::sort(extra.begin(), extra.end());
  for (const std::string &name : extra) {
    std::string more;
    if (!ReadWhole(srcDir + "/" + name, more)) {
      fprintf(stderr, "zektool: cannot read %s/%s\n", srcDir.c_str(), name.c_str());
      return false;
    }
    if (!source.empty() && source.back() != '\n') source += '\n';
    source += more;
  }
  if (!MakeMenuText(source, menu, error)) {
    fprintf(stderr, "zektool: %s/menu.txt: %s\n", srcDir.c_str(), error.c_str());
    return false;
  }
  return MakeOutFolder(outDir, ".") && WriteOutFile(outDir, "zek.mnu", menu) && WriteOutFile(outDir, "help.txt", help) &&
         WriteOutFile(outDir, "credits.txt", credits);
}

}  // namespace zekgen
