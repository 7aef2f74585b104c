/*
 * Builds the front end's fonts, attribute sets, layers, pages and gizmos inside a GuiManager from
 * a text menu file. Options_OSC_Reader::Read goes over the file twice, first for archives and then
 * through ReadOptionsObject, which hands each block to a reader that takes lines up to the closing
 * brace. The readers share one current line in keys, and each works on whatever the last ReadLine
 * left there. currentLayer and currentPage tell the nested readers where they are. Once Report
 * sets ended, ReadLine fails and every nested loop unwinds.
 */
#include "gui/optionsoscreader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gui/attributeset.h"
#include "gui/binkanimationgizmo.h"
#include "gui/buttongizmo.h"
#include "gui/checkboxgizmo.h"
#include "gui/gizmo.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/guitextlog.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "gui/objectgizmo.h"
#include "gui/textgizmo.h"
#include "gui/textinputgizmo.h"
#include "gui/dropdowngizmo.h"
#include "gui/dropdownspinboxgizmo.h"
#include "gui/scrollboxgizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/tabnavbargizmo.h"
#include "gui/picturegizmo.h"
#include "gui/slidergizmo.h"
#include "platform/sys_files.h"
#include "platform/sys_messagebox.h"
#include "presentation/vidman.h"
#include "shell/config.h"

namespace ktrn {

namespace {

int PlayMovieWithVidMan(const char *file, bool skippable) { return vidMan.PlayMovie(file, skippable); }
bool ShowImageWithVidMan(const char *file, float seconds, bool skippable) {
  return vidMan.ShowImage(file, seconds, skippable);
}

// Far past any screen's size, and small enough that two of them add up within an int.
constexpr float kMenuNumberBound = 1.0e6f;

// Indexed by the level given to Report, which clamps the level to OSC_CRITICAL before it looks
// here.
const char *const kLevelNames[] = {"Undefined Error", "Warning", "Error", "Critical Error"};

std::string Upper(const std::string &s) {
  // Works on a copy, so callers can search the upper-case form and still keep the spelling of the
  // file. The cast to unsigned char keeps toupper defined for characters above 127.
  std::string u = s;
  for (char &c : u) c = (char)toupper((unsigned char)c);
  return u;
}

// A dictionary key's translation in place of the text; the text itself otherwise.
void TranslateIfKey(std::string &text) {
  // A Lookup result of 0 means the key was found. Any other result leaves the text as the menu
  // file wrote it, so plain captions and dictionary keys can be mixed freely.
  if (text.empty()) return;
  char out[512];
  if (dictionary.Lookup(text.c_str(), out, sizeof out) == 0) text = out;
}

}  // namespace

// Stays true until a Read has got past opening its file, so a menu file that fails to open does
// not use up the intro.
bool guiIntroPending = true;
// The intro calls through these two pointers rather than vidMan directly, so another player can be
// put in their place.
int (*guiPlayMovie)(const char *file, bool skippable) = PlayMovieWithVidMan;
bool (*guiShowImage)(const char *file, float seconds, bool skippable) = ShowImageWithVidMan;

// The position of a name here is the case number in CreateGenericGizmo, so the two must change
// together. The count of 21 is also the limit of the search loop in CreateGizmo.
const char *const kGenericGizmoTypes[21] = {
    "Generic_Button_Normal",      "Generic_Button_Toggle",       "Generic_Slider",
    "Generic_Text_Align_Left",    "Generic_Text_Align_Center",   "Generic_Text_Align_Right",
    "Generic_Text_Box",           "Generic_Text_InputBox",       "Generic_SelectBox",
    "Generic_ThreeColoredBorder", "Generic_Static_Picture",      "Generic_Animation",
    "Generic_DropDownMenu",       "Generic_DropDownMenuSpinBox", "Generic_BinkAnimation",
    "Generic_BinkAnimButton",     "Generic_3DObjectGizmo",       "Generic_ScrollBox",
    "Generic_CheckBox",           "Generic_DropDown",            "Generic_Tab_NavBar",
};

// Gives a new gizmo with default settings, which the caller owns until it is handed to the manager
// or to a parent. Null means that the index makes nothing, and callers must expect it.
Gizmo *CreateGenericGizmo(int index) {
  switch (index) {
    case 0: return new ButtonGizmo(0);
    case 1: return new ToggleButtonGizmo(false);
    case 2: return new SliderGizmo;
    case 3: return new TextGizmo(1, -1);
    case 4: return new TextGizmo(2, -1);
    case 5: return new TextGizmo(3, -1);
    case 6: return new TextBoxGizmo;
    case 7: return new TextInputGizmo(nullptr, nullptr, 0, false, 0, false);
    case 8: return new SelectBoxGizmo;
    case 9: return new BorderGizmo(0x7C7C7C, 0x323232, 0x0C0C0C);
    case 10: return new PictureGizmo;
    case 11: return new AnimationGizmo;
    case 13: return new DropDownSpinBoxGizmo;
    case 14: return new BinkAnimationGizmo;
    case 15: return new BinkButtonGizmo;
    case 16: return new ObjectGizmo;
    case 17: return new ScrollBoxGizmo;
    case 18: return new CheckBoxGizmo;
    case 19: return new DropDownGizmo;
    case 20: return new TabNavBarGizmo;
    default: return nullptr;  // "Generic_DropDownMenu" is recognised but makes nothing; its block is skipped
  }
}

// ---------------------------------------------------------------------------------------------
// Lines and keys

MenuReader::~MenuReader() {
  // Covers a log that Report opened and Read has not closed. Read sets the pointer to null after
  // its own close, so the log is not closed twice.
  if (errorLog) fclose(errorLog);
}

// Moves the shared current line to the next line that holds data or a closing brace and passes
// over the other kinds, counting them in skippedLines. False means the end of the file, a file
// that is not open, or a reported error, and every block loop takes it as its end.
bool MenuReader::ReadLine() {
  if (ended || !menuFile.IsOpen()) return false;
  char buffer[KeyReader::kBufferSize];
  for (;;) {
    if (!menuFile.ReadLine(buffer, sizeof buffer)) return false;
    // The rest of a line longer than the buffer is dropped, not read as a line of its own.
    if (menuFile.lineCut) {
      // The pieces of an overlong line are read into a separate buffer, so the kept beginning
      // stays intact. The loop stops at the piece that holds the newline, at one that was not cut,
      // or at the end of the file.
      char rest[KeyReader::kBufferSize];
      bool more = true;
      while (more && menuFile.lineCut) {
        more = menuFile.ReadLine(rest, sizeof rest) != nullptr;
        if (more && strchr(rest, '\n')) break;
      }
    }
    // Counts lines of the file, not only the ones returned, and an overlong line counts once, so
    // the number in an error message matches what a text editor shows.
    lineNumber++;
    memcpy(keys.line, buffer, sizeof keys.line);
    keys.line[KeyReader::kBufferSize - 1] = 0;
    const int kind = keys.ParseLine();
    if (kind == KEYLINE_DATA || kind == KEYLINE_CLOSE_BRACE) return true;
    skippedLines++;
  }
}

// For a caller standing on the line before the block: it first reads on to an opening brace, then
// to the brace that matches it. When the current line may already hold the opening brace,
// SkipBlockFromHere is the one to use.
void MenuReader::SkipBlock() {
  bool opened = false;
  while (!opened && ReadLine()) opened = LineHas('{');
  if (!opened) return;
  int count = 1;
  while (count > 0 && ReadLine()) {
    // A line with both braces leaves the count alone. For example, the lines "{", "CHILD=X", "{",
    // "}", "}" take the count through 1, 2, 1 and 0, and reading stops on the last of them.
    const bool open = LineHas('{'), close = LineHas('}');
    if (open && !close) count++;
    if (close && !open) count--;
  }
}

void MenuReader::SkipBlockFromHere() {
  if (!LineHas('{')) {
    SkipBlock();
    return;
  }
  // The opening brace is on the current line. If the closing one is there too, the block is
  // already over and no further line is read.
  int count = LineHas('}') ? 0 : 1;
  while (count > 0 && ReadLine()) {
    const bool open = LineHas('{'), close = LineHas('}');
    if (open && !close) count++;
    if (close && !open) count--;
  }
}

void MenuWriter::Print(const char *format, ...) {
  // One call adds at most 1023 characters. vsnprintf cuts the rest and still ends the text with a
  // null, so the append stays within the buffer.
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

bool MenuReader::LineHas(char c) const { return strchr(keys.line, c) != nullptr; }

// Matches a whole key at the start of the line, ignoring case. The character after it must end the
// key, so "FONT" does not match "FONT2=x" and "LOCATION" does not match "LOCATION2=...". This is
// why the order of the else-if chains in the readers does not matter for keys that share a
// beginning.
bool MenuReader::IsKey(const char *key) const {
  const size_t n = strlen(key);
  if (CompareNoCaseN(keys.line, key, n) != 0) return false;
  const char after = keys.line[n];
  return after == 0 || after == '=' || after == ' ' || after == '\t' || after == '{';
}

bool MenuReader::Text(const char *key, std::string &out) {
  if (!IsKey(key)) return false;
  const char *eq = strchr(keys.line, '=');
  // A key without an equals sign still counts as found, with an empty value. Callers that need a
  // name have to check for an empty one themselves.
  if (!eq) {
    out.clear();
    return true;
  }
  const char *v = eq + 1;
  while (*v == ' ' || *v == '\t') v++;
  // A quoted value ends at the next quote, or at the end of the line if there is none. An unquoted
  // value runs to the end of the line, including any blanks there.
  if (*v == '"') {
    const char *end = strchr(v + 1, '"');
    out.assign(v + 1, end ? (size_t)(end - v - 1) : strlen(v + 1));
  } else {
    out = v;
  }
  return true;
}

bool MenuReader::Floats(const char *key, float *a, float *b, float *c, float *d) {
  if (!IsKey(key) || keys.GetFloats(key, a, b, c, d) != 1) return false;
  // Menu numbers are screen positions, sizes and scales, which callers turn into pixels: a value
  // past any screen (or not a number) is held to a bound so that the conversion stays defined.
  for (float *v : {a, b, c, d}) {
    if (!v) continue;
    // NaN has to go first, because std::clamp compares its way to a result and would hand a NaN
    // back unchanged. A later cast of it to int would be undefined.
    if (std::isnan(*v)) *v = 0.0f;
    *v = std::clamp(*v, -kMenuNumberBound, kMenuNumberBound);
  }
  return true;
}

bool MenuReader::Ints(const char *key, int *a, int *b, int *c, int *d) {
  return IsKey(key) && keys.GetInts(key, a, b, c, d) == 1;
}

// Only OSC_ERROR and above do anything; a warning is dropped and reading goes on. The others are
// logged, shown to the user and end the reading. The result is always 0, so callers cannot tell
// from it what happened.
int MenuReader::Report(int level, const char *message) {
  if (level < OSC_ERROR) return 0;
  if (level > OSC_CRITICAL) level = OSC_CRITICAL;
  std::string text;
  char head[96];
  snprintf(head, sizeof head, "OSC %s on line %d : ", kLevelNames[level], lineNumber);
  text = head;
  if (message) text += std::string("\"") + message + "\"\n";
  // The log is opened on the first error only, so a clean read does not create or touch it.
  if (!errorLog) {
    char why[160];
    errorLog = Sys_OpenLogFile(errorLogPath.c_str(), why, sizeof why);
  }
  if (errorLog) {
    // The text can hold words from the menu file, so it is passed as an argument and not as the
    // format. A percent sign in it then prints as it is. The flush puts the line on disk before
    // the message is shown or the program exits.
    fprintf(errorLog, "%s\n", text.c_str());
    fflush(errorLog);
  }
  // From here ReadLine returns false, which ends each open block loop in turn without any of them
  // checking for errors. Read clears the flag when it starts.
  ended = true;
  if (manager)
    ShowOptionsError("%s", text.c_str());
  else {
    Sys_ShowMessageBox("OSC Read Error", text.c_str());
    guiExit(1);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The file

int Options_OSC_Reader::Read(GuiManager *owner, uint8_t firstOption, uint8_t secondOption) {
  if (!owner) return -1;
  manager = owner;
  const char *file = owner->GetMenuFile();
  menuPath = file ? file : "";
  option1 = firstOption;
  option2 = secondOption;
  errorLogPath = std::string(config.logDir.Get()) + "osc.err";
  made.clear();
  ended = false;
  lineNumber = skippedLines = depth = 0;
  if (!menuFile.OpenRead(menuPath.c_str(), 1)) return -1;
  // Archives first: they may hold what the rest of the file names.
  for (int seen = 0; seen < 33 && ReadLine(); seen++) {
    std::string archive;
    if (Text("SOURCE_MAS", archive)) owner->OpenArchive(archive.c_str());
  }
  // The second pass starts from the top, and the line count with it, so that reported line numbers
  // are right.
  menuFile.Rewind();
  lineNumber = skippedLines = 0;
  if (guiIntroPending) Intro();
  const int result = ReadOptionsObject();
  menuFile.Close();
  if (errorLog) fclose(errorLog);
  errorLog = nullptr;
  guiIntroPending = false;
  return result;
}

void Options_OSC_Reader::Intro() {
  static const char *const kVideos[] = {"Zub.bik", "Quorral.bik", "GfxIntro.bik", "GameIntro.bik"};
  for (const char *v : kVideos) {
    const std::string path = std::string(config.movieDir.Get()) + v;
    // A result of -1 gives up the remaining videos but not the legal picture, which is shown after
    // the loop in either case.
    if (guiPlayMovie(path.c_str(), true) == -1) break;
  }
  guiShowImage("Legal.bmp", 3.0f, true);
}

// Handles the lines that stand outside a block. A line that matches no key is passed over without
// an error, braces included.
int Options_OSC_Reader::ReadOptionsObject() {
  std::string value;
  while (ReadLine()) {
    if (Text("OPTIONSFONT", value)) {
      ReadFont(value.c_str());
    } else if (Text("ATTRIBUTESET", value)) {
      ReadAttributeSet(value.c_str());
    } else if (Text("LAYER", value)) {
      ReadLayer(value.c_str());
    } else if (Text("GIZMO", value)) {
      // A gizmo outside any layer becomes a global one. The ones inside layers and pages are
      // handed over by ReadLayer and ReadPage.
      if (Gizmo *g = ReadGizmoObject(value.c_str())) manager->AddGlobalGizmo(g, nullptr);
    } else if (IsKey("DOPAGE")) {
      // Pages and gizmos are looked up at the moment the line is read, so DOPAGE,
      // LOADINGSCREENPAGE and DISABLE_GIZMO must come after the things they refer to. A name that
      // is not found is ignored.
      if (GuiPage *p = manager->FindPage("MAIN MENU")) manager->ShowPage(p, true, false);
    } else if (Text("LOADINGSCREENPAGE", value)) {
      if (GuiPage *p = manager->FindPage(value.c_str())) manager->SetLoadingScreenPage(p);
    } else if (Text("SYSTEMFONT", value)) {
      manager->SetSystemFont(value.c_str());
    } else if (Text("DISABLE_GIZMO", value)) {
      if (Gizmo *g = manager->FindGizmo(value.c_str())) g->SetDisabled(true);
    }
  }
  return 0;
}

int Options_OSC_Reader::ReadFont(const char *fontName) {
  // An empty name, or a font the manager already has, is refused, so the first definition of a
  // name wins.
  if (!fontName || !*fontName || manager->FindFont(fontName)) return -1;
  depth++;
  GuiFont *f = new GuiFont(fontName, "");
  f->colour = 0xFFFFFFFF;
  std::string value;
  // The common shape of the block loops: the line with the opening brace matches no key and falls
  // through, and the first line with a closing brace ends the block. A value inside such a block
  // must therefore not contain a closing brace.
  while (ReadLine() && !LineHas('}')) {
    int a = 0, r = 0, g = 0, b = 0;
    float x = 0, y = 0;
    if (Text("FILE", value)) {
      // The name is a heap copy owned by the font. The old one is freed first because a FILE line
      // can occur more than once.
      free(f->file);
      f->file = strdup(value.c_str());
    } else if (Ints("COLORARGB", &a, &r, &g, &b)) {
      // Each part is cut to 8 bits, so one that is out of range cannot spill into its neighbour.
      // For example, 255, 128, 0, 64 gives 0xFF800040.
      f->colour = ((uint32_t)a & 0xFF) << 24 | ((uint32_t)r & 0xFF) << 16 | ((uint32_t)g & 0xFF) << 8 | ((uint32_t)b & 0xFF);
    } else if (Floats("SCALE", &x, &y)) {
      f->scaleX = x;
      f->scaleY = y;
    }
  }
  depth--;
  // Loading waits until the whole block is read, since the file name may come on any line of it. A
  // font that fails to load is deleted here and was never linked, so nothing still points to it.
  if (!f->Load()) {
    delete f;
    return -1;
  }
  // Links the font at the end of the manager's list, which keeps the list in the order of the
  // file. The walk over pointers to links also covers an empty list.
  GuiFont **link = &manager->fonts;
  while (*link) link = &(*link)->next;
  *link = f;
  made.push_back({MenuItem::FONT, f, 0, ""});
  return 0;
}

int Options_OSC_Reader::ReadAttributeSet(const char *setName) {
  if (!setName || !*setName || manager->FindAttributeSet(setName)) return -1;
  depth++;
  AttributeSet *set = new AttributeSet(manager);
  set->SetName(setName);
  static const struct {
    const char *key;
    int sound;
  } kSounds[] = {{"SOUND_CLICK", SOUND_CLICK},
                 {"SOUND_RELEASE", SOUND_RELEASE},
                 {"SOUND_FOCUS", SOUND_FOCUS},
                 {"SOUND_LOSTFOCUS", SOUND_LOSTFOCUS},
                 {"SOUND_DRAG", SOUND_DRAG}};
  // FONT and FONT1 both mean the first slot, so if a set has both, the later line wins.
  static const struct {
    const char *key;
    int index;
  } kFonts[] = {{"FONT", 0}, {"FONT1", 0}, {"FONT2", 1}, {"FONT3", 2}, {"FONT4", 3}};
  std::string value;
  while (ReadLine() && !LineHas('}')) {
    // Set once a sound or font key has taken the line, so the remaining keys are not tried on it.
    bool done = false;
    for (const auto &s : kSounds)
      if (!done && Text(s.key, value)) {
        set->SetSound(s.sound, value.c_str());
        manager->LoadSound(value.c_str());
        done = true;
      }
    for (const auto &f : kFonts)
      if (!done && Text(f.key, value)) {
        manager->LoadFont(value.c_str());
        // The set stores the font's name without its extension, while LoadFont gets the value as
        // written. The search runs on an upper-case copy so that any case matches: "Arial.bmp" is
        // found at 5 and stored as "Arial".
        std::string stored = value;
        const std::string upper = Upper(stored);
        const size_t cut = upper.find(".BMP");
        if (cut != std::string::npos) stored.resize(cut);
        set->SetFont(f.index, stored.c_str());
        done = true;
      }
    if (done) continue;
    float w = 0, h = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int ix = 0, iy = 0;
    if (Floats("SIZE", &w, &h)) {
      set->SetSize((int)w, (int)h);
    } else if (Floats("SECONDARYOFFSET", &x1, &y1, &x2, &y2)) {
      while (set->anchors.Count() < 2) set->anchors.Append(0, 0);
      // These are always the first two anchors. OFFSET_PAIR appends, so pairs read before this
      // line fill those same places and are overwritten, while pairs read after it follow them.
      set->anchors.Set(0, (int)x1, (int)y1);
      set->anchors.Set(1, (int)x2, (int)y2);
    } else if (Ints("OFFSET_PAIR", &ix, &iy)) {
      set->anchors.Append(ix, iy);
    } else if (IsKey("FRAME")) {
      ReadFrame(set, nullptr);
    }
  }
  depth--;
  manager->AddAttributeSet(set);
  made.push_back({MenuItem::SET, set, 0, ""});
  return 0;
}

// Reads one frame and, by calling itself, the frames nested in it. The frame can only be made once
// both its rectangle and its surface are known, and these lines may come in either order, so
// values are gathered in locals first.
int Options_OSC_Reader::ReadFrame(AttributeSet *set, AnimFrame *parent) {
  depth++;
  int count = 0;
  bool haveRect = false;
  int top = 0, bottom = 0, left = 0, right = 0;
  std::string surface, value;
  AnimFrame *frame = nullptr;
  bool tried = false;
  float delta = 0.0f;
  bool haveDelta = false, haveRule = false;
  int rule = 0;
  while (ReadLine()) {
    if (LineHas('{')) {
      count++;
      continue;
    }
    if (LineHas('}')) {
      // The frame's own opening brace brings the count to 1, so a closing brace at 1 ends this
      // frame. At a higher count it only closes an inner block that is being passed over.
      if (count <= 1) break;
      count--;
      continue;
    }
    float a = 0, b = 0, c = 0, d = 0;
    if (Floats("LOCATION", &a, &b, &c, &d)) {
      top = (int)a, bottom = (int)b, left = (int)c, right = (int)d;
      haveRect = true;
    } else if (Floats("POS-W-H", &a, &b, &c, &d)) {
      // Turns position and size into edges: 10, 20, 100, 50 gives top 20, bottom 70, left 10 and
      // right 110. LOCATION gives the edges directly, in the order top, bottom, left, right.
      top = (int)b, bottom = (int)(b + d), left = (int)a, right = (int)(a + c);
      haveRect = true;
    } else if (Text("SURFACE", value)) {
      surface = value;
    } else if (Text("ANIMDELTA", value)) {
      delta = (float)atof(value.c_str());
      haveDelta = true;
    } else if (Text("ANIMRULE", value)) {
      rule = atoi(value.c_str());
      haveRule = true;
    } else if (IsKey("SUBANIMFRAME")) {
      // Without its frame the nested block is passed over by the brace count.
      if (frame) ReadFrame(set, frame);
    }
    if (!tried && haveRect && !surface.empty()) {
      // Set before the attempt, so AddFrame is called at most once for a frame even if it gives
      // null. A rectangle or surface read after this point no longer changes the frame.
      tried = true;
      frame = set->AddFrame(top, bottom, left, right, surface.c_str(), false, true, parent);
    }
  }
  // Timing and rule are applied at the end because their lines may come before the frame exists.
  // Without such a line, or with a delta of zero or less, the frame keeps the value it was made
  // with.
  if (frame) {
    if (haveDelta && delta > 0.0f) frame->frameTime = delta;
    if (haveRule) frame->rule = rule;
  }
  depth--;
  return 0;
}

int Options_OSC_Reader::ReadLayer(const char *type) {
  const std::string upper = Upper(type ? type : "");
  LayerType kind;
  if (upper == "NORMAL") {
    kind = LAYER_NORMAL;
  } else if (upper == "MODAL") {
    kind = LAYER_MODAL;
  } else {
    char message[160];
    snprintf(message, sizeof message, "undefined layer type %.100s", type ? type : "");
    // A critical report stops the whole read, so the block of the unknown layer does not need to
    // be skipped.
    Report(OSC_CRITICAL, message);
    return 0;
  }
  depth++;
  GuiLayer *layer = new GuiLayer(kind);
  layer->SetRect(0, 599, 0, 799);
  manager->AddLayer(layer);
  // Set while the block is read, so that the pages and gizmos inside attach to this layer, and
  // cleared at the end.
  currentLayer = layer;
  made.push_back({MenuItem::LAYER, layer, 0, ""});
  std::string value;
  while (ReadLine() && !LineHas('}')) {
    if (Text("NAME", value)) {
      layer->SetName(value.c_str());
    } else if (Text("SOUND_FOCUS", value)) {
      SafeCopy(layer->focusSound, value.c_str());
      manager->LoadSound(layer->focusSound);
    } else if (Text("SOUND_LOSTFOCUS", value)) {
      SafeCopy(layer->lostFocusSound, value.c_str());
      manager->LoadSound(layer->lostFocusSound);
    } else if (Text("GIZMO", value)) {
      if (Gizmo *g = ReadGizmoObject(value.c_str())) manager->AddLayerGizmo(g, layer);
    } else if (IsKey("PAGE")) {
      ReadPage();
    }
  }
  currentLayer = nullptr;
  depth--;
  return 0;
}

int Options_OSC_Reader::ReadPage() {
  // A page needs a layer to belong to. Without one its block is skipped whole, so its lines are
  // not taken for those of the block around it.
  if (!currentLayer) {
    SkipBlock();
    return 0;
  }
  depth++;
  GuiPage *page = new GuiPage;
  currentLayer->AddPage(page);
  currentPage = page;
  made.push_back({MenuItem::PAGE, page, 0, ""});
  std::string value;
  while (ReadLine() && !LineHas('}')) {
    float a = 0, b = 0, c = 0, d = 0;
    if (Text("NAME", value)) {
      page->SetName(value.c_str());
    } else if (Text("ENTERTARGET", value)) {
      page->enterTarget = value;
    } else if (Text("ESCTARGET", value)) {
      page->escTarget = value;
    } else if (Floats("LOCATION", &a, &b, &c, &d)) {
      page->SetRect((int)a, (int)b, (int)c, (int)d);
    } else if (Floats("POS-W-H", &a, &b, &c, &d)) {
      page->SetRect((int)b, (int)(b + d), (int)a, (int)(a + c));
    } else if (Floats("LOCATION2", &a, &b, &c, &d)) {
      page->SetAnchorPoints((int)a, (int)b, (int)c, (int)d);
    } else if (Text("SURFACE", value)) {
      // The surface is loaded first and then looked up by name, so a picture that cannot be found
      // leaves the page without this background.
      manager->LoadSurface(value.c_str(), false, false, true, 0, 0, 0, 0);
      if (GuiSurface *s = manager->FindSurface(value.c_str())) page->SetBackground(s, true);
    } else if (Text("PAGE_POINTER", value)) {
      page->pagePointer = Upper(value);
    } else if (Text("GIZMO", value)) {
      if (Gizmo *g = ReadGizmoObject(value.c_str())) manager->AddPageGizmo(g, currentLayer, page);
    }
  }
  currentPage = nullptr;
  depth--;
  return 0;
}

Gizmo *Options_OSC_Reader::CreateGizmo(const char *upperType) {
  if (!upperType) return nullptr;
  // The manager's own types come first and the generic table is the fallback. The name arrives in
  // upper case, so the comparison with the table ignores case.
  Gizmo *g = manager->CreateGizmo(upperType);
  if (!g) {
    for (int i = 0; i < 21; i++)
      if (CompareNoCase(kGenericGizmoTypes[i], upperType) == 0) {
        g = CreateGenericGizmo(i);
        break;
      }
  }
  // A gizmo already in a list (a singleton handed out again) is refused: one linked behind
  // another, and also one read earlier that is still last in its list.
  if (!g) return nullptr;
  if (g->nextSibling) return nullptr;
  for (const MenuItem &m : made)
    if (m.kind == MenuItem::GIZMO && m.object == g) return nullptr;
  g->restful = manager->RestfulType(upperType);
  return g;
}

// Reads one gizmo with its children and gives it to the caller to attach; null means that the type
// was refused and its block skipped. A child is read by a nested call with a level one higher.
Gizmo *Options_OSC_Reader::ReadGizmoObject(const char *type, int level) {
  const std::string upper = Upper(type ? type : "");
  Gizmo *g = CreateGizmo(upper.c_str());
  if (!g) {
    SkipBlock();
    return nullptr;
  }
  depth++;
  g->manager = manager;
  g->layer = currentLayer;
  g->page = currentPage;
  // Recorded before the children are read, so in made a parent always comes before its children,
  // and the levels give back the tree. CreateGizmo also searches this list, so a child cannot be
  // the same object as its parent.
  made.push_back({MenuItem::GIZMO, g, level, upper});
  g->showsValue = GuiTextValueType(upper.c_str());
  // Remember whether the gizmo's own lines have already set a size or a pair of anchors.
  // ATTRIBUTESET uses them below.
  bool sized = false, anchored = false;
  std::string value;
  static const char *const kCaptions[] = {"CAPTION1", "CAPTION2", "CAPTION3"};
  static const char *const kTips[] = {"TOOLTIP", "TOOLTIP2", "TOOLTIP3"};
  static const char *const kEvents[] = {"CLICK", "RELEASE", "FOCUS", "LOSTFOCUS"};
  (void)kEvents;
  while (ReadLine() && !LineHas('}')) {
    float a = 0, b = 0, c = 0, d = 0;
    int ia = 0, ib = 0, ic = 0, id = 0;
    bool done = false;
    for (int i = 0; i < 3 && !done; i++) {
      if (Text(kCaptions[i], value)) {
        g->captions[i] = value;
        done = true;
      } else if (Text(kTips[i], value)) {
        g->tooltips[i] = value;
        done = true;
      }
    }
    if (done) continue;
    if (Text("NAME", value)) {
      g->SetName(value.c_str());
    } else if (Floats("POS-W-H", &a, &b, &c, &d)) {
      g->SetRect((int)b, (int)(b + d), (int)a, (int)(a + c));
      sized = true;
    } else if (Floats("POSITION", &a, &b)) {
      g->MoveTo((int)a, (int)b);
    } else if (Floats("WIDTH_HEIGHT", &a, &b)) {
      g->SetSize((int)a, (int)b);
      sized = true;
    } else if (Floats("POS2-OFFSET", &a, &b, &c, &d)) {
      g->AddAnchor((int)a, (int)b);
      g->AddAnchor((int)c, (int)d);
      anchored = true;
    } else if (Floats("OFFSET", &a, &b)) {
      g->AddAnchor((int)a, (int)b);
    } else if (Ints("TOOLTIPBGCOLORARGB", &ia, &ib, &ic, &id)) {
      g->tooltipBackground = ((uint32_t)ia & 0xFF) << 24 | ((uint32_t)ib & 0xFF) << 16 | ((uint32_t)ic & 0xFF) << 8 |
                             ((uint32_t)id & 0xFF);
    } else if (Text("TOOLTIPBGMAP", value)) {
      g->tooltipPicture = value;
    } else if (Ints("TOOLTIPTEXTJUSTIFICATION", &ia)) {
      g->tooltipJustification = ia;
    } else if (Text("TOOLTIPFONT", value)) {
      g->tooltipFont = value;
    } else if (Floats("TOOLTIPFONTSCALE", &a, &b)) {
      g->tooltipScaleX = a;
      g->tooltipScaleY = b;
    } else if (Ints("TOOLTIPFONTCOLORARGB", &ia, &ib, &ic, &id)) {
      g->tooltipColour = ((uint32_t)ia & 0xFF) << 24 | ((uint32_t)ib & 0xFF) << 16 | ((uint32_t)ic & 0xFF) << 8 |
                         ((uint32_t)id & 0xFF);
    } else if (Text("CHILD", value)) {
      if (Gizmo *child = ReadGizmoObject(value.c_str(), level + 1)) g->AddChild(child, false);
    } else if (Text("ACTIONS", value)) {
      ReadActions(g, value.c_str());
    } else if (Text("ATTRIBUTESET", value)) {
      // The set must already be known to the manager, so it has to come earlier in the file. The
      // flags only cover lines read so far: a POS-W-H line above this one marks the size as taken,
      // one below it does not.
      g->attributeSet = manager->FindAttributeSet(value.c_str());
      if (g->attributeSet) g->ApplyAttributeSetGeometry(!sized, !anchored);
    } else if (Text("FRIENDGIZMO", value)) {
      g->AddFriendName(value.c_str());
    } else if (strstr(keys.line, "CUSTOMDATA")) {
      // A type without lines of its own skips the block, so its closing brace does not end
      // the gizmo.
      if (!g->ReadCustomData(this)) SkipBlockFromHere();
    }
  }
  // Done after the block has ended, so a repeated line is translated from its last value, and
  // before FinishRead, which then sees the final text.
  TranslateIfKey(g->captions[0]);
  for (std::string &t : g->tooltips) TranslateIfKey(t);
  g->FinishRead();
  // A gizmo whose width or height is still zero or negative gets 100 by 100, even if the file
  // asked for such a size.
  if (g->right - g->left <= 0 || g->bottom - g->top <= 0) g->SetSize(100, 100);
  depth--;
  return g;
}

// Adds the actions of one event to the gizmo, in the order of the lines. Targets are kept as text
// and not looked up here, so an action may name a page that comes later in the file.
int Options_OSC_Reader::ReadActions(Gizmo *gizmo, const char *eventName) {
  if (!gizmo || !eventName) {
    // The block is still read to its end, so its lines are not taken for the gizmo's.
    while (ReadLine() && !LineHas('}')) {
    }
    return -1;
  }
  // The position of the event in kEvents is the number of the action list, and -1 stands for an
  // unknown event. Its block is still read to the end, so the gizmo's next line is found.
  int list = -1;
  static const char *const kEvents[] = {"CLICK", "RELEASE", "FOCUS", "LOSTFOCUS"};
  for (int i = 0; i < 4; i++)
    if (CompareNoCase(kEvents[i], eventName) == 0) list = i;
  depth++;
  std::string value;
  while (ReadLine() && !LineHas('}')) {
    // Reset for every line, so a line that names no action, such as the opening brace, leaves it
    // at 0 and adds nothing.
    int type = 0;
    std::string target;
    if (Text("DO_PAGE", value)) {
      type = ACTION_DO_PAGE, target = value;
    } else if (Text("DO_LAYER", value)) {
      type = ACTION_DO_LAYER, target = value;
    } else if (IsKey("DROP_POPUPS")) {
      type = ACTION_DROP_POPUPS;
    } else if (IsKey("DO_LAST_PAGE")) {
      type = ACTION_DO_LAST_PAGE;
    } else if (IsKey("EXIT_GAME")) {
      type = ACTION_EXIT_GAME;
    } else if (Text("SIMULATECLICK", value)) {
      type = ACTION_SIMULATE_CLICK, target = value;
    }
    // An event other than the four makes its actions but keeps them nowhere.
    if (type && list >= 0) gizmo->AddAction(list, type, target.c_str());
  }
  depth--;
  return 0;
}

}  // namespace ktrn
