// The front end's menu description, made from a short page list: which pages and popups there
// are and which gizmos they hold (type, name, captions, actions, friends, a place where one is
// wanted). The generator lays out the rest: two columns of buttons, one attribute set per kind
// of gizmo with a plain picture per state, three font styles, the pages on a NORMAL layer and
// the popups on a MODAL one, and DOPAGE last. The same source gives the same bytes every run.
#pragma once
#include <string>
#include <vector>

namespace zekgen {

// The menu text of the page-list source text; false with a message (line number) in error.
bool MakeMenuText(const std::string &source, std::string &menu, std::string &error);

// SRCDIR/menu.txt, help.txt and credits.txt into OUTDIR: OUTDIR/zek.mnu and copies of the two
// text files. False with a message on standard error.
bool GenerateMenu(const std::string &srcDir, const std::string &outDir);

// Every page needs a background picture to be drawn at all, and its size is the area that takes
// the mouse. Pages get kMenuPageBack (800 x 600) and popups kMenuPopupBack (500 x 360) unless
// their line names another picture; both go into the GUI assets archive.
extern const char kMenuPageBack[];
extern const char kMenuPopupBack[];
// The button faces are painted this large: a button given its own size draws its face squeezed
// to that size (a face is drawn no larger than its picture), so no button may be larger.
enum { MENU_BUTTON_FACE_W = 512, MENU_BUTTON_FACE_H = 64 };
// A run-length TGA of W x H: a dark vertical gradient under a lighter title band edged in gold.
std::vector<unsigned char> MenuBackdrop(int width, int height);

// A setting row: one option of the profile on one line, its name in a label cell on the left and
// its value in a value cell on the right (a spin box's value between two arrows, a check box's
// box, a slider's track and number). Rows flow in two columns under the page's title band.
enum {
  SETTING_ROW_W = 385,
  SETTING_ROW_H = 32,
  SETTING_ROW_SPLIT = 200,  // where the value cell starts
  SETTING_ROW_STEP = 36,
  SETTING_ROW_TOP = 104,
  SETTING_ROWS_PER_COLUMN = 12,
  SETTING_ROW_LEFT_X = 10,
  SETTING_ROW_RIGHT_X = 405,
};
// The pictures of a setting row's states (BMP, SETTING_ROW_W x SETTING_ROW_H unless named).
enum SettingRowPictureKind {
  ROW_SPIN_IDLE,
  ROW_SPIN_DOWN_LIT,
  ROW_SPIN_UP_LIT,
  ROW_SPIN_DISABLED,
  ROW_CHECK_ON,
  ROW_CHECK_OFF,
  ROW_CHECK_ON_LIT,
  ROW_CHECK_OFF_LIT,
  ROW_CHECK_ON_DISABLED,
  ROW_CHECK_OFF_DISABLED,
  ROW_SLIDER,
  ROW_SLIDER_BAR,   // the filled part of the track: 96 x 8
  ROW_SLIDER_KNOB,  // 10 x 22
  ROW_VALUE,        // a shown value, no arrows
};
std::vector<unsigned char> SettingRowPicture(int kind);

// The circuit pages' own looks: the track map draws a ring at each corner (lit under the
// cursor) and no face of its own (a clear picture in state 0); the track chooser is a window of
// three icon cells whose middle one, the chosen track, is framed, between an arrow zone on each
// side. Its cells are the icons' width and two more.
enum {
  MAP_MARK_SIZE = 16,
  CHOOSER_CELL_W = 98,
  CHOOSER_ARROW_W = 40,
  CHOOSER_W = 3 * CHOOSER_CELL_W + 2 * CHOOSER_ARROW_W,
  CHOOSER_H = 76
};
extern const char kMapClearFile[];
extern const char kMapMarkFile[];
extern const char kMapMarkLitFile[];
extern const char kChooserFrameFile[];
// The replay viewer's position slider: a groove of its own width under the setting rows' bar
// and knob.
enum { POSITION_SLIDER_W = 600, POSITION_SLIDER_H = 20 };
extern const char kPositionGrooveFile[];

}  // namespace zekgen
