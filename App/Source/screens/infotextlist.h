// Awards, locks and information texts: the award counters as texts, the buttons that lead to
// where awards are earned, the lists of newly unlocked tracks and championships, and the
// information lists (championship descriptions, car data sheets, the driving-school book)
// written in a small line-based markup.
#pragma once
#include <string>
#include <vector>

#include "engine/list.h"
#include "engine/str.h"
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"
#include "screens/navbutton.h"
#include "screens/trackselect.h"

namespace ktrn {

enum { INFO_LINE_CHARS = 2047, INFO_FONT_CHARS = 31, UNIQUE_BOOK = 68, UNIQUE_BOOK_INDEX = 69 };

// One row an information list shows: its text and the font it is drawn in.
struct InfoRow {
  std::string text;
  std::string font;
};

// The lines of an information file (each cut to 2047 characters, a carriage return ending it,
// an empty line read as "!"); empty when the file cannot be read.
std::vector<std::string> ReadInfoTextLines(const char *path);
std::vector<std::string> SplitInfoTextLines(const char *data, size_t size);

// The rows of the markup: tags (any case) on a line of their own take the next line or add
// what the player's career says; every other line is a text row in the current font. fonts
// are the list's first three fonts.
std::vector<InfoRow> RenderInfoMarkup(const std::vector<std::string> &lines, const std::string fonts[3]);

// The information list of a championship, game database or car; the type index chooses the
// file.
class InfoTextList : public SelectBoxGizmo {
public:
  int typeIndex;
  std::vector<std::string> lines;
  std::string loadedFile;

  explicit InfoTextList(int index) : typeIndex(index) {}
  int Refresh() override;
  int Tick() override;
  void OnPageShow() override;
  const char *GetAssetArchivePath(char *buffer, int size) override;
  // The file the list shows, its extension replaced by ".txt"; false when there is none.
  virtual bool GetSourceFile(std::string &out);

  void Load();
  void Render();
};

// The driving-school book: the page the book index chose.
class BookList : public InfoTextList {
public:
  std::string pageFile;

  BookList() : InfoTextList(UNIQUE_BOOK) {}
  bool GetSourceFile(std::string &out) override;
  const char *GetAssetArchivePath(char *buffer, int size) override;
};

// The pages of the book's current chapter.
class BookIndexList : public SelectBoxGizmo {
public:
  DynString chapter;

  BookIndexList() = default;
  void OnPageShow() override;
  void OnRowSelected(const char *text, const char *columnSpec, const char *font, const char *data) override;
};

// Chooses the book's chapter by its third caption.
class BookPageButton : public ButtonGizmo {
public:
  BookPageButton() : ButtonGizmo(0) {}
  int OnReleased() override;
};

// The award counters as texts; the type index chooses the counter.
class AwardText : public TextGizmo {
public:
  int typeIndex;

  explicit AwardText(int index) : TextGizmo(1, 0), typeIndex(index) {}
  int Tick() override;
};

// Leads to where the awards a lock asks for are earned; disabled while nothing is locked.
class LockedButton : public GameModeSelectButton {
public:
  int typeIndex;

  explicit LockedButton(int index);
  int Tick() override;
};

// The lock of the current track, the newly unlocked tracks and the next newly unlocked
// championship.
class UnlockList : public SelectBoxGizmo {
public:
  int typeIndex;
  int shownTrack = -2;

  explicit UnlockList(int index) : typeIndex(index) {}
  int Refresh() override;
  int Tick() override;
  void OnPageShow() override;
};

// The picture of the class the vehicle selection is filtered by: the season folder, the filter
// text (leading blanks skipped) and ".tga", every ":" removed.
class FieldIconPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};

// The picture of the current game database: the season folder and "GDB" (leading blanks
// skipped).
class ChampIconPicture : public FileDependentPicture {
public:
  bool GetSourcePath(char *out, size_t size) override;
};

// The title of a championship file of the custom championship folder: its "Game Name", else
// the file name as given.
std::string ChampionshipTitle(const char *fileName);

}  // namespace ktrn
