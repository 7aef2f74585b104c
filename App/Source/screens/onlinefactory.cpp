/*
 * Turns a class name from the gizmo type table into a newly allocated gizmo for the online pages.
 * The name is compared with one literal after another and the first match decides the class, while
 * the table index is only handed on to classes that take it. Setup and time-trial variants share a
 * class and differ by the exchange kind given to the constructor. Allocation does not throw, so
 * the result can be null, and nothing here keeps the pointer.
 */
#include "screens/onlinefactory.h"

#include <cstring>
#include <new>

#include "screens/gizmotypetable.h"
#include "screens/onlineexchange.h"
#include "screens/onlinelobby.h"
#include "screens/onlinenews.h"

namespace ktrn {

Gizmo *MakeOnlineGizmo(int i, const GizmoTypeEntry &e) {
  const char *c = e.className;
  // The match is exact and case-sensitive, and className must not be null because strcmp reads it
  // at once.
  auto is = [c](const char *name) { return strcmp(c, name) == 0; };
  if (is("OnlineMPButton")) return new (std::nothrow) OnlineMPButton();
  if (is("OnlineLoginButton")) return new (std::nothrow) OnlineLoginButton();
  if (is("OnlineRegisterButton")) return new (std::nothrow) OnlineRegisterButton();
  if (is("OnlineLoginBackButton")) return new (std::nothrow) OnlineLoginBackButton();
  if (is("OnlineWhatsNewButton")) return new (std::nothrow) OnlineWhatsNewButton();
  if (is("OnlineLoginOKButton")) return new (std::nothrow) OnlineLoginOKButton();
  if (is("OnlineExitButton")) return new (std::nothrow) OnlineExitButton();
  if (is("OnlineChatButton")) return new (std::nothrow) OnlineChatButton();
  if (is("OnlineNewChatButton")) return new (std::nothrow) OnlineNewChatButton();
  if (is("MultiplayerCreateChatRoomButton")) return new (std::nothrow) MultiplayerCreateChatRoomButton();
  if (is("MultiplayerChatPasswordOKButton")) return new (std::nothrow) MultiplayerChatPasswordOKButton();
  if (is("OnlineChatList")) return new (std::nothrow) OnlineChatList();
  if (is("OnlineSortButton")) return new (std::nothrow) OnlineSortButton(i);
  if (is("OnlineGameList")) return new (std::nothrow) OnlineGameList();
  if (is("OnlineLoggedPlayersList")) return new (std::nothrow) OnlineLoggedPlayersList();
  if (is("PlayersHeaderButton")) return new (std::nothrow) PlayersHeaderButton(i);
  if (is("MPClientBackButton")) return new (std::nothrow) MPClientBackButton();
  if (is("OnlineRulesButton")) return new (std::nothrow) OnlineRulesButton();
  if (is("OnlineJoinButton")) return new (std::nothrow) OnlineJoinButton();
  if (is("SetupRatingSlider")) return new (std::nothrow) SetupRatingSlider();
  if (is("MPPleviMessageText")) return new (std::nothrow) MPPleviMessageText();
  if (is("OnlinePleviExitButton")) return new (std::nothrow) OnlinePleviExitButton();
  if (is("MultiplayerPasswordOKButton")) return new (std::nothrow) MultiplayerPasswordOKButton();
  if (is("WhatsNewList")) return new (std::nothrow) WhatsNewList();
  if (is("OKCancelOKButton")) return new (std::nothrow) OKCancelOKButton();
  if (is("UpdateButton")) return new (std::nothrow) UpdateButton();
  if (is("UpdateInstallButton")) return new (std::nothrow) UpdateInstallButton();
  if (is("HTTPButton")) return new (std::nothrow) HTTPButton();
  if (is("GarageOnlineExchangeButton")) return new (std::nothrow) OnlineExchangeButton(EXCHANGE_SETUPS);
  if (is("TimeTrialOnlineExchangeButton")) return new (std::nothrow) OnlineExchangeButton(EXCHANGE_TIMETRIALS);
  if (is("RemoteSetupFolderList")) return new (std::nothrow) RemoteSetupFolderList();
  if (is("RemoteSetupFileList")) return new (std::nothrow) RemoteFileList(EXCHANGE_SETUPS);
  if (is("RemoteTimeTrialList")) return new (std::nothrow) RemoteFileList(EXCHANGE_TIMETRIALS);
  // Both pages use this class name, so the table index alone tells them apart: index 56 gets the
  // time-trial kind, any other index the setup kind. If that entry moves in the table, the number
  // here must move with it.
  if (is("SetupDescriptionList"))
    return new (std::nothrow) SetupDescriptionList(i == 56 ? EXCHANGE_TIMETRIALS : EXCHANGE_SETUPS);
  // A name that matched nothing above does not give null but an exchange button that acts by its
  // index. A new online class therefore needs its own line before this one.
  return new (std::nothrow) ExchangeActionButton(i);
}

}  // namespace ktrn
