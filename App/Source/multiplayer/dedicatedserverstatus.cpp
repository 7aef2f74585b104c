// The dedicated server's rules that need no session (connection classes, the session order,
// the end of a session, the automatic advance, the loop's pace) and its status texts.
#include <cmath>
#include <cstring>

#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "multiplayer/dedicatedserver.h"
#include "platform/sys_cpu.h"
#include "shell/gametypes.h"

namespace ktrn {

// ---- The clock and the pace ----

double SystemClock::Now() { return double(Sys_CounterNow()) * 1e-9; }

void SystemClock::Sleep(double seconds) { Sys_SleepSeconds(seconds); }

void TickPacer::Start(double rate, double now) {
  interval = rate > 0.0 ? 1.0 / rate : 1.0 / 512.0;
  carry = 0.0;
  last = now;
}

double TickPacer::Wait(double now) {
  const double elapsed = now - last + carry;
  // Within a nanosecond counts as due: a wait shorter than the clock can show would never end.
  if (elapsed + 1e-9 < interval) return interval - elapsed;
  carry = elapsed - interval;
  if (carry > kMaxCarry) carry = kMaxCarry;
  last = now;
  return 0.0;
}

// ---- Connection ----

int DedicatedServer::ConnectionUploadSpeed(int connectionType, int customSpeed) {
  static const int kSpeeds[] = {22, 51, 102, 205, 10000};
  if (connectionType >= 0 && connectionType <= 4) return kSpeeds[connectionType];
  if (customSpeed < 22) return 22;
  return customSpeed > 10000 ? 10000 : customSpeed;
}

int DedicatedServer::ConnectionClass(int connectionType, int uploadSpeed) {
  switch (connectionType) {
    case 1:
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return uploadSpeed < 51 ? 1 : uploadSpeed < 153 ? 2 : uploadSpeed < 10000 ? 3 : 4;
    default: return 1;
  }
}

const char *DedicatedServer::ConnectionClassName(int uploadSpeed) {
  // The boundaries lie halfway between the speeds of the fixed connection types.
  if (uploadSpeed < 36) return "Modem";
  if (uploadSpeed < 76) return "ISDN";
  if (uploadSpeed < 10000) return "Broadband";
  return "LAN";
}

int DedicatedServer::PlayerLimit(int uploadSpeed, bool dsfm) {
  const double f = dsfm ? 0.155 : 0.2;
  const int most = dsfm ? 15 : 16;
  const double s = uploadSpeed > 0 ? double(uploadSpeed) : 0.0;
  int n = int(std::floor(std::sqrt(s / f * 0.1)));
  if (n < 2) n = 2;
  return n > most ? most : n;
}

// ---- Sessions ----

int DedicatedServer::NextSessionKind(int from, const bool enabled[7]) {
  int first;
  switch (from) {
    case SESSION_PRACTICE1: first = SESSION_PRACTICE2; break;
    case SESSION_PRACTICE2: first = SESSION_QUALIFY1; break;
    case SESSION_QUALIFY1: first = SESSION_QUALIFY2; break;
    case SESSION_QUALIFY2: first = SESSION_WARMUP; break;
    case SESSION_WARMUP:
    case SESSION_RACE: first = SESSION_RACE; break;
    default: return DEDICATED_PAST_LAST_SESSION;
  }
  for (int k = first; k <= SESSION_RACE; ++k)
    if (enabled[k]) return k;
  return DEDICATED_PAST_LAST_SESSION;
}

int DedicatedServer::RestartModeFor(int from, int to) {
  // Qualifying 2 keeps the grid qualifying 1 made.
  return from == SESSION_QUALIFY1 && to == SESSION_QUALIFY2 ? 0 : 1;
}

bool DedicatedServer::IsSessionOver(const SessionOverInput &in) {
  if (in.kind >= SESSION_PRACTICE1 && in.kind <= SESSION_WARMUP && in.sessionTime > in.endTime && in.cars > 0)
    return true;
  if (in.kind == SESSION_RACE && in.allFinished && in.cars > 0) return true;
  return !in.acceptingJoins && in.cars == 0;
}

int DedicatedServer::AutoAdvanceStep(AutoAdvance &a, bool over, int cars, int kind, float dt) {
  if (!over && (a.lastCars == 0 || cars > 0)) {
    a.lastCars = cars;
    a.idle = 0.0f;
    return -1;
  }
  a.idle += dt;
  // The last car has just left: the event starts again at once, whatever session ran.
  if (cars == 0) kind = SESSION_RACE;
  else if (a.idle <= (kind == SESSION_RACE ? 120.0f : 60.0f)) return -1;
  a.idle = 0.0f;
  a.lastCars = cars;
  return kind >= SESSION_PRACTICE1 && kind <= SESSION_WARMUP ? DEDICATED_NEXT_SESSION : DEDICATED_RELOAD;
}

// ---- Texts ----

void DedicatedServer::SessionText(int kind, int phase, char *out, size_t size) {
  static const char *const kKinds[] = {"Practice 1", "Practice 2", "Qualifying 1", "Qualifying 2", "Warmup", "Race"};
  static const char *const kPhases[] = {" - Reconnaissance", " - Walkthrough", " - Formation", " - Countdown",
                                        " - Green",          " - Yellow",      " - Red",       " - Checkered"};
  char text[64];
  SafeCopy(text, kind >= SESSION_PRACTICE1 && kind <= SESSION_RACE ? kKinds[kind - 1] : "Testing");
  if (kind == SESSION_RACE) {
    char with[64];
    SafeFormat(with, sizeof with, "%s%s", text, phase >= 1 && phase <= 8 ? kPhases[phase - 1] : " - Before");
    SafeCopy(text, with);
  }
  SafeCopy(out, dictionary.Translate(text), size - 1);
}

void DedicatedServer::UptimeText(double seconds, char *out, size_t size) {
  if (!(seconds > 0.0)) seconds = 0.0;
  if (seconds > 3.6e9) seconds = 3.6e9;
  const long long whole = (long long)seconds;
  SafeFormat(out, size, "%lld:%.02lld:%.02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

void DedicatedServer::VoteText(bool active, int kind, int yes, int no, int needed, char *out, size_t size) {
  if (!active) {
    SafeCopy(out, dictionary.Translate("No vote in progress"), size - 1);
    return;
  }
  const char *issue = kind == VOTE_NEXT_SESSION ? "Next Session" : kind == VOTE_NEXT_EVENT ? "Next Event" : "";
  SafeFormat(out, size, "%s - %d/%d (%d)", issue[0] ? dictionary.Translate(issue) : "", yes, no, needed);
}

void StatusTexts::Clear() { memset(text, 0, sizeof text); }

bool StatusTexts::SameBut(const StatusTexts &other) const {
  for (int i = 0; i < STATUS_TEXTS; ++i) {
    if (i == STATUS_UPTIME || i == STATUS_FRAME_RATE) continue;
    if (strcmp(text[i], other.text[i])) return false;
  }
  return true;
}

void StatusTexts::FormatLine(char *out, size_t size) const {
  static const char *const kLabels[STATUS_TEXTS] = {"Game Name", "Version", "Connection", "Frame Rate",
                                                    "Players",   "Track",   "Event",      "Session",
                                                    "Difficulty", "Uptime", "Vote"};
  size_t n = 0;
  out[0] = 0;
  for (int i = 0; i < STATUS_TEXTS && n < size; ++i) {
    const int w = snprintf(out + n, size - n, "%s%s: %s", i ? " | " : "status ", kLabels[i], text[i]);
    if (w < 0) break;
    n += size_t(w);
  }
}

}  // namespace ktrn
