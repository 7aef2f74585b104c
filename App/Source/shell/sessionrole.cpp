/*
 * Forwards each role question to the installed source, or gives the offline answer while source is
 * null: no, id 0, but yes for LocalNodeDrives. Only source itself is tested, so an installed one
 * must fill every function pointer.
 */
#include "shell/sessionrole.h"

namespace ktrn {

constinit SessionRole sessionRole = {nullptr};

bool SessionRole::IsMultiplayer() const { return source && source->multiplayer(); }
bool SessionRole::IsHost() const { return source && source->host(); }
bool SessionRole::IsDedicatedServer() const { return source && source->dedicatedServer(); }
bool SessionRole::IsServerProgram() const { return source && source->serverProgram(); }
bool SessionRole::HostIsDedicated() const { return source && source->hostIsDedicated(); }
bool SessionRole::LocalNodeDrives() const { return !source || source->localNodeDrives(); }
uint32_t SessionRole::LocalNodeId() const { return source ? source->localNodeId() : 0u; }

}  // namespace ktrn
