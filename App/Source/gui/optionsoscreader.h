// The menu-description reader: one text file of fonts, attribute sets, layers, pages and
// gizmos with their actions, read once when the front end starts into the GUI manager that
// embeds the reader. MenuReader is the line half that gizmo types reading their own lines
// (Gizmo::ReadCustomData) are handed; Options_OSC_Reader adds the blocks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/keyreader.h"

namespace ktrn {

class AttributeSet;
class Gizmo;
class GuiLayer;
class GuiManager;
class GuiPage;
struct AnimFrame;
struct GuiFont;

enum OscReportLevel { OSC_UNDEFINED = 0, OSC_WARNING = 1, OSC_ERROR = 2, OSC_CRITICAL = 3 };

class MenuReader {
public:
  DataFile menuFile;
  FILE *errorLog = nullptr;  // plain text, created on the first report
  std::string menuPath, errorLogPath;  // heap strings: a long OPTIONSDIR is read whole
  int lineNumber = 0;
  int skippedLines = 0;
  int depth = 0;
  uint8_t option1 = 0, option2 = 0;
  GuiManager *manager = nullptr;
  GuiLayer *currentLayer = nullptr;
  GuiPage *currentPage = nullptr;
  KeyReader keys;      // keys.line holds the current normalised line
  bool ended = false;  // a reported error ended the reading (the exit function came back)

  MenuReader() = default;
  virtual ~MenuReader();
  MenuReader(const MenuReader &) = delete;
  MenuReader &operator=(const MenuReader &) = delete;

  // The next line that is not empty or a comment, normalised; false at the end of the file.
  bool ReadLine();
  // Reads up to the next line holding "{", then to its matching "}".
  void SkipBlock();
  // The same when the current line may itself open the block ("KEY {").
  void SkipBlockFromHere();
  // Levels 2 and 3 are written to the error log and end the program; 0 and 1 are ignored.
  int Report(int level, const char *message);

  // The current line's key is this one (KEY, KEY=..., "KEY {").
  bool IsKey(const char *key) const;
  bool LineHas(char c) const;
  // A quoted (or bare) text value; false when the key is not the line's.
  bool Text(const char *key, std::string &out);
  bool Floats(const char *key, float *a, float *b = nullptr, float *c = nullptr, float *d = nullptr);
  bool Ints(const char *key, int *a, int *b = nullptr, int *c = nullptr, int *d = nullptr);
};

// The information log a gizmo writes its own lines into (Gizmo::WriteInfo): the text of a
// menu description, so what is written reads back.
class MenuWriter {
public:
  std::string text;
  void Print(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// What the reader made, in creation order, for tools that show it.
struct MenuItem {
  enum Kind { FONT, SET, LAYER, PAGE, GIZMO } kind;
  void *object;
  int level;          // gizmos: nesting depth (0 for a gizmo of a page, layer or the top level)
  std::string type;   // gizmos: the upper-case type name
};

class Options_OSC_Reader : public MenuReader {
public:
  std::vector<MenuItem> made;

  int Read(GuiManager *owner, uint8_t firstOption, uint8_t secondOption);
  int ReadOptionsObject();
  int ReadFont(const char *fontName);
  int ReadAttributeSet(const char *setName);
  int ReadLayer(const char *type);
  int ReadPage();
  Gizmo *ReadGizmoObject(const char *type, int level = 0);
  int ReadActions(Gizmo *gizmo, const char *eventName);
  int ReadFrame(AttributeSet *set, AnimFrame *parent);
  Gizmo *CreateGizmo(const char *upperType);

private:
  void Intro();
};

// The generic gizmo types in table order; creates the built ones (null for the others).
extern const char *const kGenericGizmoTypes[21];
Gizmo *CreateGenericGizmo(int index);

// The intro plays once a program run, before the first menu is read.
extern bool guiIntroPending;
// How the intro plays a movie and shows a picture (the video manager's by default).
extern int (*guiPlayMovie)(const char *file, bool skippable);
extern bool (*guiShowImage)(const char *file, float seconds, bool skippable);

}  // namespace ktrn
