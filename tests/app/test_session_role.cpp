/*
 * Puts a fixed table of functions in the place of the shell's role source and answers it from a
 * chain of live test objects. The constructor makes an object the head of the chain and the
 * destructor undoes that, so objects must go in reverse order of creation. Questions that no
 * object can fix go straight to the role found first.
 */
#include "tests/app/test_session_role.h"

using namespace ktrn;

namespace {

TestSessionRole *innermostRole = nullptr;
// The role installed before the outermost object: what PASS answers from.
const SessionRoleSource *underlyingRole = nullptr;

bool TestRoleMultiplayer() {
  return TestSessionRole::Answer(&TestSessionRole::multiplayer, &SessionRoleSource::multiplayer);
}
bool TestRoleHost() { return TestSessionRole::Answer(&TestSessionRole::host, &SessionRoleSource::host); }
bool TestRoleDedicatedServer() {
  return TestSessionRole::Answer(&TestSessionRole::dedicatedServer, &SessionRoleSource::dedicatedServer);
}
bool TestRoleServerProgram() {
  return TestSessionRole::Answer(&TestSessionRole::serverProgram, &SessionRoleSource::serverProgram);
}
bool TestRoleHostIsDedicated() { return underlyingRole && underlyingRole->hostIsDedicated(); }
bool TestRoleLocalNodeDrives() { return !underlyingRole || underlyingRole->localNodeDrives(); }
uint32_t TestRoleLocalNodeId() { return underlyingRole ? underlyingRole->localNodeId() : 0u; }

const SessionRoleSource kTestRoleSource = {TestRoleMultiplayer,     TestRoleHost,
                                           TestRoleDedicatedServer, TestRoleServerProgram,
                                           TestRoleHostIsDedicated, TestRoleLocalNodeDrives,
                                           TestRoleLocalNodeId};

}  // namespace

TestSessionRole::TestSessionRole() : previous(sessionRole.source), outer(innermostRole) {
  Reset();
  // Only for the outermost object: a nested one finds kTestRoleSource installed, and Answer would
  // end up calling itself without end.
  if (!outer) underlyingRole = previous;
  innermostRole = this;
  sessionRole.source = &kTestRoleSource;
}

TestSessionRole::~TestSessionRole() {
  innermostRole = outer;
  sessionRole.source = previous;
  if (!outer) underlyingRole = nullptr;
}

void TestSessionRole::Reset() { multiplayer = host = dedicatedServer = serverProgram = PASS; }

bool TestSessionRole::Answer(int TestSessionRole::*answer, Question asked) {
  // The nearest fixed answer wins: inner PASS with outer NO gives false, and the role underneath
  // is not asked.
  for (const TestSessionRole *role = innermostRole; role; role = role->outer)
    if (role->*answer != PASS) return role->*answer == YES;
  return underlyingRole && (underlyingRole->*asked)();
}
