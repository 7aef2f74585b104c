/*
 * Keeps the front end's typed texts in static buffers and gives text boxes their behaviour from a
 * table row found by type index. A box looks its row up once, when built. Refresh then binds it to
 * the row's buffer, or sizes its own text where the row names none, and showing the page fills
 * certain boxes from the profile or a time-trial name. Quick-chat texts go back to the profile
 * when editing ends or the page hides, and chat lines go out when editing ends. The buffer ids,
 * the buffer table and the rules have to agree with one another.
 */
#include "screens/apptextinput.h"

#include <cstring>

#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gui/guimanager.h"
#include "gui/messagelist.h"
#include "multiplayer/cinet.h"
#include "multiplayer/netcomm.h"
#include "screens/timetrial.h"

namespace ktrn {

namespace {

// Sizes include the terminator, so a rule's limit is one less: 26 bytes hold a 25-character
// profile name. Static storage starts zeroed, so each buffer is a valid empty string before
// anything is typed.
char profileName[26], gameName[26], joinPassword[16], chatRoomPassword[16], hostAddress[32], replayRename[64],
    setupDescription[255], ratingComment[255], timeTrialFile[32], timeTrialRename[32], chatRoomName[16],
    chatRoomCreatePassword[16], chatRoomMessage[128], onlineUser[32], onlinePassword[16], onlinePasswordConfirm[16],
    registerEmail[64];

// Indexed directly by TextBufferId, so the rows must stand in the order of that enum; a row out of
// place would bind a box to another box's text.
const TextBuffer kBuffers[TEXT_BUFFER_COUNT] = {
    {profileName, sizeof profileName},
    {gameName, sizeof gameName},
    {joinPassword, sizeof joinPassword},
    {chatRoomPassword, sizeof chatRoomPassword},
    {hostAddress, sizeof hostAddress},
    {replayRename, sizeof replayRename},
    {setupDescription, sizeof setupDescription},
    {ratingComment, sizeof ratingComment},
    {timeTrialFile, sizeof timeTrialFile},
    {timeTrialRename, sizeof timeTrialRename},
    {chatRoomName, sizeof chatRoomName},
    {chatRoomCreatePassword, sizeof chatRoomCreatePassword},
    {chatRoomMessage, sizeof chatRoomMessage},
    {onlineUser, sizeof onlineUser},
    {onlinePassword, sizeof onlinePassword},
    {onlinePasswordConfirm, sizeof onlinePasswordConfirm},
    {registerEmail, sizeof registerEmail},
};

// The limits are never above the buffer's room: a box bound to a buffer takes at most
// capacity - 1 characters whatever its row says.
const TextInputRule kRules[] = {
    {474, TEXT_PROFILE_NAME, 25, TEXT_FILTER_FILE_NAME, true, false, false, 25},
    {475, TEXT_GAME_NAME, 25, TEXT_FILTER_ANY, true, false, false, 25},
    {476, TEXT_JOIN_PASSWORD, 15, TEXT_FILTER_ANY, true, false, false, 0},
    {477, TEXT_CHATROOM_PASSWORD, 15, TEXT_FILTER_ANY, true, false, false, 0},
    {478, TEXT_HOST_ADDRESS, 31, TEXT_FILTER_ADDRESS, false, false, false, 31},
    {479, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {481, TEXT_REPLAY_RENAME, 63, TEXT_FILTER_FILE_NAME, true, true, false, 0},
    {482, TEXT_SETUP_DESCRIPTION, 254, TEXT_FILTER_ANY, false, false, false, 254},
    {483, TEXT_RATING_COMMENT, 254, TEXT_FILTER_ANY, false, false, false, 254},
    {484, TEXT_TIMETRIAL_FILE, 31, TEXT_FILTER_FILE_NAME, true, true, false, 0},
    {485, TEXT_TIMETRIAL_RENAME, 31, TEXT_FILTER_FILE_NAME, true, true, false, 0},
    {486, TEXT_CHATROOM_NAME, 15, TEXT_FILTER_ANY, false, false, false, 0},
    {487, TEXT_CHATROOM_CREATE_PASSWORD, 15, TEXT_FILTER_ANY, false, false, false, 0},
    {488, TEXT_CHATROOM_MESSAGE, 127, TEXT_FILTER_ANY, false, false, false, 0},
    {489, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {490, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {491, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {492, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {493, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {494, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {495, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {496, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {497, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {498, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
    {500, TEXT_ONLINE_USER, 31, TEXT_FILTER_ANY, false, false, false, 0},
    {501, TEXT_ONLINE_PASSWORD, 15, TEXT_FILTER_ANY, false, false, true, 0},
    {502, TEXT_ONLINE_PASSWORD_CONFIRM, 15, TEXT_FILTER_ANY, false, false, true, 0},
    {503, TEXT_REGISTER_EMAIL, 63, TEXT_FILTER_ANY, false, false, false, 0},
    {504, -1, 160, TEXT_FILTER_ANY, false, false, false, 0},
};

}  // namespace

// The caller passes the character as an unsigned value; a plain char above 127 could arrive
// negative and be refused as a control character. Code 0 is refused here too, which matters below
// because strchr would find the terminator and report a match.
bool TextFilterAccepts(int filter, int ch, size_t at) {
  if (ch < 32 || ch == '|' || ch == 127) return false;
  switch (filter) {
    case TEXT_FILTER_FILE_NAME:
      // A space is refused at the very start only: "my lap" passes, " my lap" loses its first
      // character.
      if (at == 0 && ch == ' ') return false;
      return !strchr(",./:\\", ch);
    case TEXT_FILTER_ADDRESS:
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '.' ||
             ch == ':';
    default:
      return true;
  }
}

TextBuffer FrontEndTextBuffer(int which) {
  // The -1 of rules without a buffer ends here as well, so callers test the text pointer rather
  // than the id.
  if (which < 0 || which >= TEXT_BUFFER_COUNT) return {nullptr, 0};
  return kBuffers[which];
}

bool SetFrontEndText(int which, const char *text) {
  const TextBuffer b = FrontEndTextBuffer(which);
  if (!b.text) return false;
  const char *t = text ? text : "";
  SafeCopy(b.text, t, b.capacity - 1);
  // The length is measured on the source, not the copy: for the 26-byte profile name, 25
  // characters give true and 26 give false. An unknown buffer gives false too.
  return strlen(t) < b.capacity;
}

const char *GetFrontEndText(int which) {
  const TextBuffer b = FrontEndTextBuffer(which);
  // An unknown buffer reads as an empty string, so the result is never null.
  return b.text ? b.text : "";
}

void ClearFrontEndTexts() {
  for (const TextBuffer &b : kBuffers) b.text[0] = 0;
}

const TextInputRule *FindTextInputRule(int id) {
  for (const TextInputRule &r : kRules)
    if (r.id == id) return &r;
  return nullptr;
}

// Maps 489..498 to 1..10. Callers use the 0 as "not a quick-chat box" and subtract one to index
// the profile's texts.
int QuickChatNumber(int id) { return id >= 489 && id <= 498 ? id - 488 : 0; }

int TypeIntoText(const TextInputRule &rule, char *text, size_t capacity, const char *typed) {
  if (!text || capacity == 0 || !typed) return 0;
  size_t length = strlen(text);
  // The smaller of the rule's limit and the room left beside the terminator wins, so a short
  // buffer cannot be overrun by a generous rule.
  const size_t limit = (size_t)rule.limit < capacity - 1 ? (size_t)rule.limit : capacity - 1;
  int taken = 0;
  for (const char *c = typed; *c; c++) {
    // The position tested is the length so far, not the place in the typed string. With the
    // file-name filter and an empty text, "/ a.b" becomes "ab" and gives 2: the space still counts
    // as leading once the slash is dropped.
    if (length >= limit || !TextFilterAccepts(rule.filter, (unsigned char)*c, length)) continue;
    text[length++] = *c;
    text[length] = 0;
    taken++;
  }
  return taken;
}

// The base starts with the file-name filter and no mask; a rule replaces both. An index without a
// rule keeps the base's behaviour here and in Refresh.
AppTextInput::AppTextInput(int typeIndex)
    : TextInputGizmo(nullptr, "", 0, false, TEXT_FILTER_FILE_NAME, false), id(typeIndex),
      rule(FindTextInputRule(typeIndex)) {
  if (rule) {
    filterMode = rule->filter;
    password = rule->masked;
  }
}

int AppTextInput::Refresh() {
  if (!rule) return TextInputGizmo::Refresh();
  const TextBuffer b = FrontEndTextBuffer(rule->buffer);
  if (b.text) {
    if (rule->emptied) b.text[0] = 0;
    // Room counts the terminator: a limit of 25 asks for 26 bytes, and the buffer's own capacity
    // caps it.
    const int room = rule->limit + 1 < (int)b.capacity ? rule->limit + 1 : (int)b.capacity;
    // Binding runs the begin-edit step, which keeps the text only where the rule says so.
    SetBuffer(b.text, room);
  } else {
    SetCapacity(rule->limit + 1 < TEXT_INPUT_SIZE ? rule->limit + 1 : TEXT_INPUT_SIZE - 1);
  }
  if (id == 474) SetWidthSample("WWWWWWWWWWWWWWWWW");
  if (id == 475) SetWidthSample("WWWWWWWWWWWWWWW");
  return 0;
}

// Texts owned by the profile or the time-trial list are fetched again on each show, after the
// base's step, so a changed profile or selection is picked up. Boxes not named here get no new
// text.
void AppTextInput::OnPageShow() {
  TextInputGizmo::OnPageShow();
  if (!rule) return;
  if (const int n = QuickChatNumber(id)) {
    SetText(playerFile.quickChat[n - 1].Get());
  } else if (id == 478) {
    SetText(playerFile.hostIPAddress.Get());
  } else if (id == 484) {
    // The driven lap's name is proposed, to be amended or kept.
    char proposal[TIMETRIAL_NAME_CHARS];
    ProposeTimeTrialName(proposal, sizeof proposal);
    SetText(proposal);
  } else if (id == 485) {
    SetText(SelectedTimeTrialName(TYPE_TIMETRIAL_LIST));
  } else if (id == 479 || id == 504) {
    // In a session the others see the line behind "name: ": the box leaves room for it and
    // takes the keys at once.
    if (!netComm.IsMultiplayer()) return;
    char name[64], prefix[80];
    playerFile.GetPlayerName(name, sizeof name);
    FormatChatPrefix(name, prefix, sizeof prefix);
    const int limit = CHAT_TEXT_MAX - (int)strlen(prefix);
    // At least one character stays typeable however long the prefix is, and one more place is
    // added for the terminator. A five-character prefix leaves CHAT_TEXT_MAX - 5 characters.
    SetCapacity((limit > 1 ? limit : 1) + 1);
    if (manager) {
      manager->SetKeyboardFocus(this);
      focused = true;
    }
  } else if (id == 500 || id == 501) {
    // The password is shown masked and is never traced.
    SetText(id == 500 ? playerFile.onlineUserName.Get() : playerFile.onlinePassword.Get());
    // The box takes the keyboard only when the profile had nothing to fill it with.
    if (!buffer[0] && manager) {
      manager->SetKeyboardFocus(this);
      focused = true;
    }
  }
}

void AppTextInput::OnPageHide() {
  // Stored before the base's hide step, so nothing that step does to the text can reach the
  // profile.
  StoreQuickChat();
  TextInputGizmo::OnPageHide();
}

void AppTextInput::BeginEdit(bool clear) {
  if (rule && rule->keepOnBegin) {
    // The base's step is skipped and the clear request ignored; the cursor goes behind the last
    // character so that typing extends the proposed name.
    cursor = buffer + strlen(buffer);
    return;
  }
  TextInputGizmo::BeginEdit(clear);
}

void AppTextInput::OnEditEnd() {
  // Both calls run for every box; each checks the type index itself and does nothing for the
  // others.
  StoreQuickChat();
  SendChatLine();
}

void AppTextInput::SendChatLine() {
  // The focus test keeps an edit that ends because another gizmo took the keyboard from sending a
  // half-written line.
  if ((id != 479 && id != 504) || !buffer[0] || !manager || manager->GetKeyboardFocus() != this) return;
  if (id == 479) {
    // A session chat line only means something to the others of a network session.
    if (!netComm.IsMultiplayer()) return;
    char line[CHAT_TEXT_MAX + 1];
    SafeCopy(line, buffer);
    netComm.SendChat(line, true);
  } else {
    // Without a lobby the line is left in the box, as the return comes before the clearing; the
    // session box does the same outside multiplayer.
    if (!netComm.lobby) return;
    netComm.lobby->Chat(buffer);
  }
  // The box stays the focus for the next line.
  buffer[0] = 0;
  // The cursor points into the text and must go back with it, or the next character would land
  // behind the new terminator.
  cursor = buffer;
}

void AppTextInput::StoreQuickChat() {
  if (const int n = QuickChatNumber(id)) playerFile.quickChat[n - 1].Set(buffer);
}

}  // namespace ktrn
