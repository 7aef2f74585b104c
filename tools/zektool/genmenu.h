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
// A run-length TGA of W x H: a dark vertical gradient under a lighter title band edged in gold.
std::vector<unsigned char> MenuBackdrop(int width, int height);

}  // namespace zekgen
