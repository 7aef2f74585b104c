// The session's role as the simulation asks it: whether a network session runs, whether this
// node hosts it, whether this is the dedicated-server program and whether the node is a
// non-driving server. The cars, the race and the physics ask here and need nothing of the
// network to do so. The network session installs the answers when it is made (each completes a
// join the transport reports done, as its own queries do); with none installed every answer is
// the offline one.
#pragma once
#include <cstdint>

namespace ktrn {

struct SessionRoleSource {
  bool (*multiplayer)();
  bool (*host)();
  bool (*dedicatedServer)();
  bool (*serverProgram)();
  bool (*hostIsDedicated)();
  bool (*localNodeDrives)();
  uint32_t (*localNodeId)();
};

class SessionRole {
public:
  const SessionRoleSource *source;  // null: offline

  bool IsMultiplayer() const;
  bool IsHost() const;
  bool IsDedicatedServer() const;
  bool IsServerProgram() const;
  // The dedicated-server program while it serves (its steps "skipped in the server role"); the
  // server question is not asked of a program that is no server.
  bool InServerRole() const { return IsServerProgram() && IsDedicatedServer(); }
  bool HostIsDedicated() const;
  // False on a node of a network session that joined without a car to drive (a spectator).
  bool LocalNodeDrives() const;
  // This node's id in the session, which every record it builds carries; 0 offline.
  uint32_t LocalNodeId() const;
};

// Constant-initialised (offline), so that it answers before and during the start-up of the
// other globals.
extern SessionRole sessionRole;

}  // namespace ktrn
