// The vote a dedicated server's clients run by chat: a call starts it with the caller's yes,
// each driver votes once (a node that drives no car of the session neither calls nor votes:
// the majority is counted over the cars). The electorate is fixed at the call: the drivers of
// the cars then, each known by the slot and the name it drove under, so a driver who leaves and
// comes back is the same voter, and one who joins later has no vote. The server's update
// decides it: passed once enough said yes,
// failed once it cannot pass any more or its 45 seconds ran out. After a vote new calls wait
// (15 s after a failure, 1 s after a pass).
#pragma once
#include <cstddef>
#include <cstdint>

#include "multiplayer/netlag.h"

namespace ktrn {

class DedicatedServer;

enum { VOTE_ELECTORATE_ROOM = 16 };  // one voter per car slot

enum VoteKind { VOTE_NONE = 0, VOTE_NEXT_SESSION = 1, VOTE_NEXT_EVENT = 2, VOTE_KICK = 3 };

// What an update decided.
enum VoteOutcome { VOTE_UNDECIDED = 0, VOTE_PASSED = 1, VOTE_FAILED = 2 };

class VoteState {
public:
  static constexpr float kRunSeconds = 45.0f;
  static constexpr float kIdleTimer = -15.0f;  // the timer's floor: calls are taken again
  static constexpr float kPassedTimer = -14.0f;
  static constexpr double kUpdatePeriod = 0.334;

  float timer;         // above 0 while a vote runs
  double lastUpdate;   // the caller's clock at the last update that acted
  bool clockStarted;
  int kind;            // VoteKind
  int votesCalled;
  int voters;          // the car count when the vote started: the electorate's size
  int needed;          // yes votes needed
  // The drivers of the cars when the vote started, each of whom votes once.
  struct Elector {
    int slot;
    char name[33];  // a player record's name (32 characters at most) and its end
    bool voted;
  };
  Elector electorate[VOTE_ELECTORATE_ROOM];
  int yes, no;
  int target;          // the slot to kick

  VoteState();
  void Reset();

  bool IsActive() const { return timer > 0.0f; }
  // The yes votes a vote among this many cars needs: the integer part of voters x 0.51 + 1.
  static int Needed(int voters);
  // The issue's text before translation.
  static const char *IssueText(int kind);

  // Starts a vote unless refused (the caller is told why); true when it started. target is
  // the slot of a kick, -1 when the command named none that can be.
  bool Call(DedicatedServer &server, int kind, uint32_t caller, int target);
  // A node's vote; ignored (with word to the voter) without a vote, from a driver who was not
  // one of the electorate, or on a second vote.
  void Cast(DedicatedServer &server, uint32_t voter, bool yes);
  int VotesCast() const;  // the electorate's votes so far
  // Runs the timer and decides the vote, at most once every kUpdatePeriod seconds of the
  // caller's clock; a passed vote has its effect on the server here.
  int Update(DedicatedServer &server, double now);

private:
  // The elector a driving node is, by its slot and name; null when it was none at the call.
  Elector *FindElector(DedicatedServer &server, uint32_t node);
  // The issue text with a kick's driver name, translated.
  void Issue(DedicatedServer &server, char *out, size_t size) const;
};

}  // namespace ktrn
