// The network session's answers to the session-role questions the simulation asks.
#include "multiplayer/netcomm.h"
#include "shell/sessionrole.h"

namespace ktrn {

namespace {

bool NetRoleMultiplayer() { return netComm.IsMultiplayer(); }
bool NetRoleHost() { return netComm.IsHost(); }
bool NetRoleDedicatedServer() { return netComm.IsDedicatedServer(); }
bool NetRoleServerProgram() { return netComm.IsServerProgram(); }
bool NetRoleHostIsDedicated() { return netComm.HostIsDedicated(); }
// A failed player lookup counts as driving: the answer is false only when the local player is
// found and its kind is not NETPLAYER_DRIVER.
bool NetRoleLocalNodeDrives() {
  NetPlayer local;
  return !(netComm.GetLocalPlayer(local) && local.kind != NETPLAYER_DRIVER);
}
uint32_t NetRoleLocalNodeId() { return netComm.GetLocalNodeId(); }

}  // namespace

// Entries match SessionRoleSource's members by position, and swapping two of the bool functions
// would still compile. The extern gives this const external linkage, which a namespace-scope const
// lacks by default.
extern const SessionRoleSource kNetCommRoleSource = {NetRoleMultiplayer, NetRoleHost, NetRoleDedicatedServer,
                                                     NetRoleServerProgram, NetRoleHostIsDedicated,
                                                     NetRoleLocalNodeDrives, NetRoleLocalNodeId};

}  // namespace ktrn
