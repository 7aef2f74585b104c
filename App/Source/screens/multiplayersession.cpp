/*
 * Handles the controls used around a running session: chat lines and kicks, the editor of the
 * qualifying order, the buttons for the end of a race, and the factory that makes these gizmos and
 * the game list's by class name. The editor works on two shared arrays of slot numbers, one per
 * pane. Its lists draw them, double clicks and drags move entries, and a button turns the right
 * pane into grid positions once the left one is empty. A drag stores its source in shared
 * variables, which the receiving list reads at the drop.
 */
#include "screens/multiplayersession.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/trackdatabase.h"
#include "gui/guimanager.h"
#include "gui/options.h"
#include "multiplayer/netcomm.h"
#include "race/steward.h"
#include "records/sessiondesc.h"
#include "screens/appguimanager.h"
#include "screens/gizmotypetable.h"
#include "screens/multiplayergamelist.h"
#include "screens/racegridlist.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

const char kQualDragName[] = "Qual Order Object";
const char kQualDragPicture[] = "Q_Order0000.bmp";

// Slot numbers packed from the front, with -1 in every unused place. The helpers below rely on
// there being no gaps.
int leftPane[QUAL_ORDER_ENTRIES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int rightPane[QUAL_ORDER_ENTRIES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Source of the drag in progress, by pane id and position; a pane of -1 means there is none.
int dragPane = -1, dragPosition = 0;

// Counts up to the first -1, so an entry behind a gap would be missed.
int PaneCount(const int *pane) {
  int n = 0;
  while (n < QUAL_ORDER_ENTRIES && pane[n] >= 0) n++;
  return n;
}

// Closes the gap to keep the pane packed: 4, 7, 2 without position 1 becomes 4, 2. The position
// must lie inside the array.
void RemoveAt(int *pane, int at) {
  for (int i = at; i + 1 < QUAL_ORDER_ENTRIES; ++i) pane[i] = pane[i + 1];
  pane[QUAL_ORDER_ENTRIES - 1] = -1;
}

bool Dedicated() { return mpSession && mpSession->HostIsDedicated(); }

// A chat line for every node of the session, cut to the chat's length.
void SendChatText(const char *text) {
  if (!mpSession || !text || !*text) return;
  char line[CHAT_TEXT_MAX + 1];
  SafeCopy(line, text);
  mpSession->SendChat(line, false);
}

GuiManager *Manager(Gizmo *g) { return g && g->manager ? g->manager : appGui; }

}  // namespace

// ---- Chat lists

int ChatOutputList::Refresh() {
  // The limit is set and the surplus rows trimmed before the base class refreshes, so it works on
  // the shortened list.
  maxRows = CHAT_OUTPUT_ROWS;
  TrimRows();
  return SelectBoxGizmo::Refresh();
}

// ---- Chat macros and kicks

void MultiplayerChatMacroButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  // Shown only while the host is a dedicated server.
  SetVisible(Dedicated());
}

int MultiplayerChatMacroButton::OnReleased() {
  // The line to send is the gizmo's third caption, so the menu decides its wording.
  if (mpSession && mpSession->IsMultiplayer()) SendChatText(captions[2].c_str());
  return 0;
}

void MultiplayerKickPlayerButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  SetVisible(Dedicated());
}

// Remembers the slot for the next press, which puts it in the command; the name is only displayed.
void MultiplayerKickPlayerButton::Choose(int slot, const char *driverName) {
  chosenSlot = slot;
  SetCaption(driverName ? driverName : "");
}

int MultiplayerKickPlayerButton::OnReleased() {
  if (!mpSession || !mpSession->IsMultiplayer()) return 0;
  // A negative slot means nobody has been chosen; the player is asked to choose and nothing is
  // sent.
  if (chosenSlot < 0) {
    if (GuiManager *m = Manager(this)) m->ShowTimedMessage(dictionary.Translate("Please Select Player"), 3.0f);
    return 0;
  }
  // The command word comes from the menu; the server reads the slot right after it.
  char text[256];
  // Nothing is put between word and number, so any space must be part of the caption: "word " with
  // slot 3 gives "word 3".
  SafeFormat(text, sizeof text, "%s%d", captions[2].c_str(), chosenSlot);
  SendChatText(text);
  // The choice is used up, so a second press asks for a player again and doesn't repeat the kick.
  chosenSlot = -1;
  SetCaption(dictionary.Translate("select player"));
  return 0;
}

namespace {
// Null when gizmo 19 is missing or isn't a select box; both methods below allow for that.
SelectBoxGizmo *HostGrid() {
  Gizmo *g = Options::links.uniqueGizmo ? Options::links.uniqueGizmo(19) : nullptr;
  return dynamic_cast<SelectBoxGizmo *>(g);
}
}  // namespace

int MultiplayerKickButton::OnFrame() {
  SelectBoxGizmo *grid = HostGrid();
  const bool off = !grid || grid->GetSelectedIndex() < 0;
  // Follows the selection, calling SetDisabled only when the state changes.
  if (off != disabled) SetDisabled(off);
  return 0;
}

int MultiplayerKickButton::OnReleased() {
  SelectBoxGizmo *grid = HostGrid();
  const char *data = grid ? grid->GetSelectedData() : nullptr;
  if (!mpSession || !data || !*data) return 0;
  NetPlayer player;
  uint32_t node = 0;
  // The row's data is a slot number, while a boot needs the network node. The lookup supplies it,
  // and nothing is sent if no player is found for the slot.
  if (mpSession->GetPlayerRecordBySlot(atoi(data), player, &node)) mpSession->SendBoot(node, BOOT_GENERIC);
  return 0;
}

// ---- Qualifying order

int *QualifyingPane(int id) { return id == 1 ? leftPane : rightPane; }

// Moves one entry between the panes or within one, and returns false if the source position holds
// no entry.
bool MoveQualifyingEntry(int source, int from, int target, int at) {
  int *src = QualifyingPane(source), *dst = QualifyingPane(target);
  const int srcCount = PaneCount(src);
  if (from < 0 || from >= srcCount) return false;
  const int entry = src[from];
  // The entry is taken out before the target is counted, which matters within a single pane:
  // moving position 1 of a, b, c, d to 3 leaves a, c, d, then gives a, c, d, b.
  RemoveAt(src, from);
  const int dstCount = PaneCount(dst);
  if (dstCount >= QUAL_ORDER_ENTRIES) return false;
  // Any position outside the pane means the end, so callers pass QUAL_ORDER_ENTRIES to append.
  if (at < 0 || at > dstCount) at = dstCount;
  // Shifts from the back, so that no entry is overwritten before it has been copied.
  for (int i = dstCount; i > at; --i) dst[i] = dst[i - 1];
  dst[at] = entry;
  return true;
}

bool EnactQualifyingOrder() {
  // Refuses while a car is still unplaced in the left pane, leaving all grid positions untouched.
  if (leftPane[0] >= 0) return false;
  // Grid positions count from 1: a right pane of 5, 2 puts slot 5 first and slot 2 second.
  for (int i = 0; i < QUAL_ORDER_ENTRIES && rightPane[i] >= 0; ++i)
    if (rightPane[i] < FIELD_SLOT_COUNT) slots[rightPane[i]].scoring.gridPosition = i + 1;
  return true;
}

void QualifyingOrderList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  int *pane = QualifyingPane(id);
  // Each list resets its own pane only, so both have to be shown for the editor to start afresh.
  for (int i = 0; i < QUAL_ORDER_ENTRIES; ++i) pane[i] = -1;
  if (id == 1) {
    const int used = dynMan.usedCount < QUAL_ORDER_ENTRIES ? dynMan.usedCount : QUAL_ORDER_ENTRIES;
    int n = 0;
    // Stores a slot's index, taken from its pointer's distance to the start of slots. The counter
    // advances only for a slot that exists, so a null in the order leaves no gap.
    for (int i = 0; i < used; ++i)
      if (Slot *s = dynMan.order[i]) pane[n++] = int(s - slots);
  } else if (GuiManager *m = Manager(this)) {
    // Loaded ahead of time, because OnDragStart only looks the picture up.
    m->LoadSurface(kQualDragPicture, false, true, true, 0, 0, 0, 0);
  }
  // No real count is negative, so the next Tick is bound to rebuild the rows.
  shownCount = -1;
}

int QualifyingOrderList::Tick() {
  int *pane = QualifyingPane(id);
  int count = PaneCount(pane);
  // Rows are rebuilt when the pane's length or the number of cars differs from what was last
  // drawn.
  if (count != shownCount || dynMan.usedCount != shownCars) {
    ClearRows();
    for (int i = 0; i < count;) {
      const int s = pane[i];
      const char *name = s >= 0 && s < SLOT_COUNT ? slots[s].drivers[slots[s].currentDriver & 1].name : "";
      // A slot without a current driver name is dropped from the pane itself, not just from the
      // display. The index stays put, since the next entry has moved into its place.
      if (!*name) {
        RemoveAt(pane, i);
        count--;
        continue;
      }
      AddPlainRow(name, nullptr, nullptr, nullptr, false, nullptr, 255, 255, 255, -1);
      i++;
    }
    shownCount = count;
    shownCars = dynMan.usedCount;
  }
  return SelectBoxGizmo::Tick();
}

// Returns -1 without a manager. The rows follow the pane's order, so a row number serves as a
// position in the pane.
int QualifyingOrderList::RowUnderCursor() const {
  GuiManager *m = manager ? manager : appGui;
  return m ? RowAtY(m->mouseY) : -1;
}

int QualifyingOrderList::OnDoubleClick() {
  const int row = RowUnderCursor();
  // Appends the entry to the other pane. The reset count makes this list redraw; the other one
  // sees its own length change.
  if (row >= 0 && MoveQualifyingEntry(id, row, id == 1 ? 0 : 1, QUAL_ORDER_ENTRIES)) shownCount = -1;
  return 0;
}

void QualifyingOrderList::OnDragStart() {
  const int count = PaneCount(QualifyingPane(id));
  GuiManager *m = Manager(this);
  if (!count || !m) return;
  int row = RowUnderCursor();
  // The row is held within the entries, so a drag begun off the rows still picks up the first or
  // the last one.
  if (row < 0) row = 0;
  if (row > count - 1) row = count - 1;
  // Kept outside the object because the drop may be handled by the other list, and AcceptDrop
  // doesn't use the source it is passed.
  dragPane = id;
  dragPosition = row;
  m->StartDrag(kQualDragName, this, row, m->FindSurface(kQualDragPicture));
}

bool QualifyingOrderList::CanAcceptDrop(const char *itemName) {
  return itemName && strcmp(itemName, kQualDragName) == 0;
}

bool QualifyingOrderList::AcceptDrop(const char *itemName, void *, int) {
  // Refuses foreign items, and also a drop for which no drag was recorded.
  if (!CanAcceptDrop(itemName) || dragPane < 0) return false;
  GuiManager *m = Manager(this);
  int at = m ? RowAtY(m->mouseY) : -1;
  // A drop that hits no row goes to the end of the pane.
  if (at < 0) at = QUAL_ORDER_ENTRIES;
  const bool moved = MoveQualifyingEntry(dragPane, dragPosition, id, at);
  // Cleared whether or not the move succeeded, so one drag can't be dropped twice.
  dragPane = -1;
  return moved;
}

int QualifyingOrderButton::OnFrame() {
  // Button 1 works only in multiplayer. The other is greyed under the same condition that makes
  // EnactQualifyingOrder refuse.
  const bool off = which == 1 ? playerFile.settingsType.value != GAMETYPE_MULTIPLAYER : leftPane[0] >= 0;
  if (off != disabled) SetDisabled(off);
  return 0;
}

int QualifyingOrderButton::OnReleased() {
  if (which == 0) EnactQualifyingOrder();
  return 0;
}

// ---- After the race

void PostRaceChatButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  SetVisible(playerFile.settingsType.value == GAMETYPE_MULTIPLAYER);
}

int PostRaceChatButton::OnReleased() {
  if (playerFile.settingsType.value != GAMETYPE_MULTIPLAYER || !mpSession) return 0;
  // Host and clients have separate chat pages, so the role is asked at the press.
  if (Options::links.goToPage) Options::links.goToPage(mpSession->IsHost() ? "MPHOSTCHAT" : "MPCLIENTCHAT");
  return 0;
}

int ChangeDriverButton::OnFrame() {
  Slot *car = dynMan.playerSlot;
  const bool on = car && car->driverCount == 2 && mpSession && mpSession->IsLocalDriver();
  // The wanted state and the disabled flag are opposites, so when they are equal the button has to
  // change.
  if (on == disabled) SetDisabled(!on);
  return 0;
}

int ChangeDriverButton::OnReleased() {
  Slot *car = dynMan.playerSlot;
  if (!car || !mpSession) return 0;
  // Swaps between the two drivers: 0 becomes 1, and 1 becomes 0. OnFrame enables the button only
  // for a car with exactly two.
  mpSession->ChangeDriver(abs(car->currentDriver - 1));
  return 0;
}

int MPStatusText::Tick() {
  SetCaption("Driver");
  return 0;
}

int MPTrackLockedButtonGizmo::OnFrame() {
  const bool locked = trackDatabase.IsRaceLocked(nullptr, nullptr, nullptr, nullptr);
  if (locked != disabled) SetDisabled(locked);
  return 0;
}

int RaceFinishedTriggerGizmo::OnFrame() {
  // Acts as an automatic press: once all vehicles have finished, the release actions run without a
  // click, provided OnReleased returns 0.
  if (steward.AllVehiclesFinished() && OnReleased() == 0) RunReleaseActions(id);
  return 0;
}

void FinishRaceButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  SetDisabled(false);
  // Arms the button again, so each showing of the page allows one run to the end.
  done = false;
}

int FinishRaceButton::OnFrame() {
  const bool shown = playerFile.settingsType.value != GAMETYPE_MULTIPLAYER;
  if (shown != visible) SetVisible(shown);
  const bool finished = steward.AllVehiclesFinished();
  // This must precede the disabling below, since it needs the button still enabled. OnReleased
  // then disables it, which keeps later frames from firing again.
  if (which == 1 && finished && !disabled && shown && OnReleased() == 0) RunReleaseActions(id);
  if (finished && !disabled) SetDisabled(true);
  return 0;
}

int FinishRaceButton::OnReleased() {
  if (which != 1 || done) return 0;
  // Set before the session is run on, because the GUI is active between the steps and could reach
  // this method again.
  done = true;
  SetDisabled(true);
  // Endurance events use a different grid gizmo from other races.
  const int number = playerFile.enduranceEvent.value ? 22 : 21;
  Gizmo *g = Options::links.uniqueGizmo ? Options::links.uniqueGizmo(number) : nullptr;
  auto *grid = dynamic_cast<SelectBoxGizmo *>(g);
  if (grid) grid->Refresh();
  // The rest of the session runs to its end with the GUI drawn between the steps.
  if (auto *raceGrid = dynamic_cast<RaceGridList *>(grid)) raceGrid->RunSessionToEnd(true);
  return 0;
}

// ---- The factory

Gizmo *MakeMultiplayerGizmo(int, const GizmoTypeEntry &e) {
  // The type table's class name selects the constructor, and its first argument supplies a pane
  // id, button kind or mode where one is needed. The four sort names share one class and differ
  // only in the column. Null means either an unknown name or a failed allocation.
  const char *c = e.className;
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  if (is("ChatOutputList")) return new (std::nothrow) ChatOutputList();
  if (is("MultiplayerChatMacroButton")) return new (std::nothrow) MultiplayerChatMacroButton();
  if (is("MultiplayerKickPlayerButton")) return new (std::nothrow) MultiplayerKickPlayerButton();
  if (is("MultiplayerKickButton")) return new (std::nothrow) MultiplayerKickButton();
  if (is("QualifyingOrderList")) return new (std::nothrow) QualifyingOrderList(e.args[0]);
  if (is("QualifyingOrderButton")) return new (std::nothrow) QualifyingOrderButton(e.args[0]);
  if (is("PostRaceChatButton")) return new (std::nothrow) PostRaceChatButton();
  if (is("ChangeDriverButton")) return new (std::nothrow) ChangeDriverButton();
  if (is("MPStatusText")) return new (std::nothrow) MPStatusText();
  if (is("MPTrackLockedButtonGizmo")) return new (std::nothrow) MPTrackLockedButtonGizmo();
  if (is("RaceFinishedTriggerGizmo")) return new (std::nothrow) RaceFinishedTriggerGizmo();
  if (is("FinishRaceButton")) return new (std::nothrow) FinishRaceButton(e.args[0]);
  if (is("MultiplayerGameList")) return new (std::nothrow) MultiplayerGameList();
  if (is("MultiplayerJoinButton")) return new (std::nothrow) MultiplayerJoinButton();
  if (is("MultiplayerRefreshGameListButton")) return new (std::nothrow) MultiplayerRefreshGameListButton();
  if (is("MultiplayerRefreshGameListStopButton")) return new (std::nothrow) MultiplayerRefreshGameListStopButton();
  if (is("MultiplayerSortByNameButton")) return new (std::nothrow) MultiplayerSortButton(0);
  if (is("MultiplayerSortByPingButton")) return new (std::nothrow) MultiplayerSortButton(1);
  if (is("MultiplayerSortByCircuitButton")) return new (std::nothrow) MultiplayerSortButton(2);
  if (is("MultiplayerSortByPlayersButton")) return new (std::nothrow) MultiplayerSortButton(3);
  if (is("MultiplayerAddServerButton")) return new (std::nothrow) MultiplayerAddServerButton();
  if (is("MultiplayerConnectionTypeSelectButton"))
    return new (std::nothrow) MultiplayerConnectionTypeSelectButton();
  if (is("MultiplayerSettingsOKButton")) return new (std::nothrow) MultiplayerSettingsOKButton();
  if (is("MultiplayerModeButton")) return new (std::nothrow) MultiplayerModeButton(e.args[0]);
  if (is("MPEnumStatusText")) return new (std::nothrow) MPEnumStatusText();
  if (is("MPJoinStatusText")) return new (std::nothrow) MPJoinStatusText();
  if (is("MPJoinFailureMessageText")) return new (std::nothrow) MPJoinFailureMessageText();
  return nullptr;
}

}  // namespace ktrn
