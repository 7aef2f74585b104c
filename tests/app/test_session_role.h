// A session role a test sets, in place of the network session's answers: for the object's life
// the shell's sessionRole asks it. Each answer is fixed (NO, YES) or passed on (PASS, where every
// answer starts) to the role installed before it, so a test fixes only what it checks. Objects
// nest, the inner one asked first; each puts back the role it found when it goes.
#pragma once
#include "shell/sessionrole.h"
#include "tests/app/call_probes.h"

class TestSessionRole {
public:
  TestSessionRole();
  ~TestSessionRole();
  TestSessionRole(const TestSessionRole &) = delete;
  TestSessionRole &operator=(const TestSessionRole &) = delete;

  void Reset();  // every answer passed on again

  // PASS, NO or YES (ProbeAnswer).
  int multiplayer;
  int host;
  int dedicatedServer;
  int serverProgram;

  // The answer of the innermost object that fixes it, else that of the role found first.
  using Question = bool (*ktrn::SessionRoleSource::*)();
  static bool Answer(int TestSessionRole::*answer, Question asked);

private:
  const ktrn::SessionRoleSource *previous;
  TestSessionRole *outer;
};
