// The online setup and time-trial exchange pages: the entry buttons, the store's folder and
// file lists with a file's details, and upload, download, rating and delete with the messages
// of every refusal. Every local path built from a name the store sent is checked first: the
// name must be a plain file name and the path must stay below the local setup or time-trial
// folder.
#pragma once
#include <cstddef>
#include <string>

#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/slidergizmo.h"

namespace ktrn {

class CGarageOnline;

enum ExchangeKind { EXCHANGE_SETUPS = 1, EXCHANGE_TIMETRIALS = 2 };

// The rating (0 to 100) a rate button sends.
extern int setupRating;

// The local folder a kind's files live below: the profile's "Settings\" folder for setups,
// the time-trial folder for laps. False when it cannot be named.
bool ExchangeRoot(int kind, char *out, size_t size);

// root + the store's current folder + name + extension, for a name the store sent. Refused
// (false, a level-1 trace, nothing built) when the folder or the name holds "..", a path
// separator, a drive prefix or a control character, or when the path's real folder is not
// below the root's. A missing local folder of the store's folder is made once the name passed.
bool BuildExchangePath(const char *root, CGarageOnline &store, const char *name, const char *extension, char *out,
                       size_t size);

// The store of a kind (the session manager's setup or time-trial exchange), null when none.
CGarageOnline *ExchangeStore(int kind);

// The text before the first tab of a row (at most 251 characters).
void ExchangeRowName(const char *row, char *out, size_t size);

// Shows the store's result as the failure page; false for results that show nothing.
bool ShowExchangeFailure(GuiManager *manager, int kind, bool upload, int result);

// Uploads the local file chosen for a kind (setups: the garage's local file list; laps: the
// local lap list). Without confirmed, a file the store already has is first checked for its
// owner and the overwrite question asked. -1 when something was shown or sent, else 0.
int UploadExchangeSelection(GuiManager *manager, int kind, bool confirmed);
// The remote setup chosen in the store's file list, for the delete buttons.
bool RemoteSetupChosen(GuiManager *manager);
// Asks whether the chosen remote setup may go: "DELETE GARAGE ONLINE SETUP" when this account
// owns it, the refusal's message otherwise.
int AskDeleteRemoteSetup(GuiManager *manager);
// Deletes the chosen remote setup at the store and lists its folder again; -1.
int DeleteRemoteSetup(GuiManager *manager);

class OnlineExchangeButton : public ButtonGizmo {
public:
  int kind;
  explicit OnlineExchangeButton(int exchangeKind) : ButtonGizmo(0), kind(exchangeKind) {}
  int OnReleased() override;
};

class RemoteSetupFolderList : public SelectBoxGizmo {
public:
  int shownContent = -1;  // the store's content id the rows were checked against
  void OnPageShow() override;
  int Tick() override;
  int OnPressed() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
};

// The files of the store's current folder (setups) or of the current track (time trials).
class RemoteFileList : public SelectBoxGizmo {
public:
  int kind;
  int shownContent = 0;
  std::string dragText;  // the dragged file's name, alive while the drag lasts
  explicit RemoteFileList(int exchangeKind) : kind(exchangeKind) {}
  void OnPageShow() override;
  int Tick() override;
  int OnPressed() override;
  // A file row is dragged as a setup file under its name (the text before the tab).
  void OnDragStart() override;
  int DrawContent(int &top, int &bottom, int &left, int &right) override;
  void Rebuild();
  void ShowReading();
  // The selected remote file's name (the row's text before a tab), false without one.
  bool SelectedName(char *out, size_t size) const;
};

// The chosen remote file's details, one row per line the store gives.
class SetupDescriptionList : public SelectBoxGizmo {
public:
  int kind;
  int shownDetails = -1;
  explicit SetupDescriptionList(int exchangeKind) : kind(exchangeKind) {}
  void OnPageShow() override;
  int Tick() override;
};

// The rating a rate button sends, 0 to 100, shown as "%d %".
class SetupRatingSlider : public ValueSliderGizmo {
public:
  SetupRatingSlider() : ValueSliderGizmo(0.0f, 100.0f) { integerValue = true; }
  void *GetValuePointer() override { return &setupRating; }
  int UpdateValueText() override;
};

// Every exchange button but the entry: one class, its behaviour by type index.
class ExchangeActionButton : public ButtonGizmo {
public:
  int typeIndex;
  explicit ExchangeActionButton(int index) : ButtonGizmo(0), typeIndex(index) {}
  void OnPageShow() override;
  int OnFrame() override;
  int OnReleased() override;
  // The time-trial delete question takes a dropped setup file: the local lap of that name goes.
  bool CanAcceptDrop(const char *itemName) override;
  bool AcceptDrop(const char *itemName, void *source, int index) override;
  int Upload(bool confirmed);
  int Download(bool confirmed);
};

}  // namespace ktrn
