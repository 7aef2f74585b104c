// The pages of a running multiplayer session: the chat lists, chat macros, removing a player,
// the host's qualifying order, the post-race chat button, the driver change of a shared car
// and the session's small indicators.
#pragma once
#include "gui/buttongizmo.h"
#include "gui/selectboxgizmo.h"
#include "gui/textgizmo.h"

namespace ktrn {

struct GizmoTypeEntry;

enum { CHAT_OUTPUT_ROWS = 64, QUAL_ORDER_ENTRIES = 16 };

// A chat list: the 64 newest rows; older rows go first.
class ChatOutputList : public SelectBoxGizmo {
public:
  ChatOutputList() { maxRows = CHAT_OUTPUT_ROWS; }
  int Refresh() override;
};

// Sends its third caption as a chat line; shown only when the session's server is dedicated.
class MultiplayerChatMacroButton : public ButtonGizmo {
public:
  MultiplayerChatMacroButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
};

// Sends the kick command (its third caption) followed by the chosen slot as a chat line.
class MultiplayerKickPlayerButton : public ButtonGizmo {
public:
  int chosenSlot = -1;
  MultiplayerKickPlayerButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
  // The race grid's choice: the slot and the driver's name as the first caption.
  void Choose(int slot, const char *driverName);
};

// The host boots the driver of the host race grid's selected row.
class MultiplayerKickButton : public ButtonGizmo {
public:
  MultiplayerKickButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

// The two panes of the host's qualifying order: id 1 the players not yet placed, id 0 the order.
class QualifyingOrderList : public SelectBoxGizmo {
public:
  int id;
  int shownCount = -1;  // the entries last shown; -1 rebuilds
  int shownCars = -1;
  explicit QualifyingOrderList(int paneId) : id(paneId) {}
  void OnPageShow() override;
  int Tick() override;
  int OnDoubleClick() override;
  void OnDragStart() override;
  bool CanAcceptDrop(const char *itemName) override;
  bool AcceptDrop(const char *itemName, void *source, int index) override;
  int RowUnderCursor() const;
};

// The pane arrays (slot indices, -1 ends), module state kept between the page's visits.
int *QualifyingPane(int id);
// Moves entry `from` of pane `source` into pane `target` before position `at` (the end when
// past it); false when the entry or the room is not there.
bool MoveQualifyingEntry(int source, int from, int target, int at);
// Every entry of the right pane gets its place (1, 2, ...); false while the left pane holds one.
bool EnactQualifyingOrder();

// id 1 opens the ordering page (multiplayer only); id 0 enacts the order once it is complete.
class QualifyingOrderButton : public ButtonGizmo {
public:
  int which;
  explicit QualifyingOrderButton(int buttonId) : ButtonGizmo(0), which(buttonId) {}
  int OnFrame() override;
  int OnReleased() override;
};

class PostRaceChatButton : public ButtonGizmo {
public:
  PostRaceChatButton() : ButtonGizmo(0) {}
  void OnPageShow() override;
  int OnReleased() override;
};

class ChangeDriverButton : public ButtonGizmo {
public:
  ChangeDriverButton() : ButtonGizmo(0) {}
  int OnFrame() override;
  int OnReleased() override;
};

class MPStatusText : public TextGizmo {
public:
  MPStatusText() : TextGizmo(1, 0) {}
  int Tick() override;
};

class MPTrackLockedButtonGizmo : public ButtonGizmo {
public:
  MPTrackLockedButtonGizmo() : ButtonGizmo(0) {}
  int OnFrame() override;
};

// Runs its own release (its menu actions) in every frame once every car has finished.
class RaceFinishedTriggerGizmo : public ButtonGizmo {
public:
  RaceFinishedTriggerGizmo() : ButtonGizmo(0) {}
  int OnFrame() override;
};

// The buttons that end a race: hidden in multiplayer; id 1 presses itself once every car has
// finished, and its release takes the post-race grid and runs the session to its end.
class FinishRaceButton : public ButtonGizmo {
public:
  int which;
  bool done = false;
  explicit FinishRaceButton(int buttonId) : ButtonGizmo(0), which(buttonId) {}
  void OnPageShow() override;
  int OnFrame() override;
  int OnReleased() override;
};

// The session pages' part of the gizmo factory; null for a class of elsewhere.
Gizmo *MakeMultiplayerGizmo(int index, const GizmoTypeEntry &e);

}  // namespace ktrn
