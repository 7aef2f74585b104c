#include "tools/zektool/genmenu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/scene/imagefile.h"
#include "platform/sys_gfx.h"
#include "tools/zektool/gentext.h"

namespace zekgen {

namespace {

struct MenuGizmo {
  std::string type, name, caption1, caption2, friendName, release, click;
  std::string caption3;  // a command word or a macro's text
  bool placed = false;
  int x = 0, y = 0;
  int w = 0, h = 0;                          // size=W,H: 0 keeps the attribute set's
  std::vector<std::pair<int, int>> offsets;  // offset=X,Y;X,Y...: the gizmo's own anchors
};

struct MenuPage {
  std::string name, esc, enter, back;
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

// Texts and list gizmos draw no frame; every other gizmo is a button of the button set.
bool IsTextType(const std::string &type) {
  std::string u;
  for (char c : type) u.push_back((char)toupper((unsigned char)c));
  return u.find("_TEXT") != std::string::npos || u.find("TOOLTIP") != std::string::npos ||
         u.find("SELBOX") != std::string::npos || u.find("ANIMATION") != std::string::npos;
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
enum { BUTTON_W = 240, BUTTON_H = 40, ROW_STEP = 52, FIRST_ROW = 150, LEFT_X = 130, RIGHT_X = 430 };

void AddHeader(std::string &out) {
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
               {"Front Disabled", "FTFRONT18", 255, 128, 128, 128}};
  for (const auto &f : fonts)
    Add(out, "OPTIONSFONT=\"%s\"\n{\n  FILE=\"%s\"\n  COLORARGB=(%d,%d,%d,%d)\n}\n", f.name, f.file, f.a, f.r, f.g,
        f.b);
  // The button's states: 0 idle, 1 pressed, 2 under the cursor, 3 pressed under it, 4 disabled.
  const char *frames[] = {"FrontIdle.bmp", "FrontPressed.bmp", "FrontHover.bmp", "FrontPressed.bmp",
                          "FrontDisabled.bmp"};
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n", kButtonSet, BUTTON_W, BUTTON_H);
  for (int s = 0; s < 5; s++)
    Add(out, "  FRAME=%d\n  {\n    SURFACE=\"%s\"\n    POS-W-H=(0,0,%d,%d)\n  }\n", s, frames[s], BUTTON_W, BUTTON_H);
  out += "}\n";
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(%d,%d)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n}\n", kTextSet, BUTTON_W * 2 + 60, BUTTON_H);
  Add(out, "ATTRIBUTESET=\"%s\"\n{\n  SIZE=(800,600)\n  FONT1=\"Front Normal\"\n  FONT2=\"Front Large\"\n"
           "  FONT3=\"Front Small\"\n  FONT4=\"Front Disabled\"\n  FRAME=0\n  {\n    SURFACE=\"DFMainBk.jpg\"\n"
           "    POS-W-H=(0,0,800,600)\n  }\n}\n",
      kMaskSet);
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
  std::vector<const MenuGizmo *> flowing;
  for (const MenuGizmo &g : p.gizmos)
    if (!g.placed) flowing.push_back(&g);
  const size_t half = (flowing.size() + 1) / 2;
  for (const MenuGizmo &g : p.gizmos) {
    int x = g.x, y = g.y;
    if (!g.placed) {
      size_t at = 0;
      while (flowing[at] != &g) at++;
      const bool right = at >= half;
      x = right ? RIGHT_X : LEFT_X;
      y = FIRST_ROW + ROW_STEP * (int)(right ? at - half : at);
    }
    const bool text = IsTextType(g.type);
    Add(out, "    GIZMO=\"%s\"\n    {\n      NAME=\"%s\"\n", g.type.c_str(), g.name.c_str());
    const bool mask = g.type == kMaskType;
    Add(out, "      ATTRIBUTESET=\"%s\"\n", mask ? kMaskSet : text ? kTextSet : kButtonSet);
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
        if (key == "caption")
          g.caption1 = value;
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
  bool mainMenu = false;
  for (const MenuPage &p : pages) mainMenu = mainMenu || p.name == "MAIN MENU";
  if (!mainMenu) return error = "no page \"MAIN MENU\"", false;

  menu.clear();
  AddHeader(menu);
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
