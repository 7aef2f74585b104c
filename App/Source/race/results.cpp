/*
 * Builds a session's results as text in memory, puts it on disk as a whole file, and reads such
 * files back. WriteResultsHeader picks the file's name and starts the text, WriteSlotResults adds
 * one section per car, and WriteResultsEnd adds the end marker and commits. A live report takes
 * the same path with its own name and text, but commits after the header and after each car. An
 * empty name or text means there is no file in progress, and the later steps then do nothing. On
 * the reading side ReadFile loads the bytes, Parse checks the layout line by line and fills the
 * slots, and FinishingPlaces ranks them.
 */
#include "race/results.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/datafile.h"
#include "engine/filehelp.h"
#include "engine/vecmath.h"
#include "platform/sys_files.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/sessionrole.h"
#include "shell/trace.h"
#include "vehicle/slot.h"

namespace ktrn {

// A size of 4 turns "ab", a line feed and "cd" into "abc": the line feed takes no room, and the
// fourth byte is kept for the terminator.
void CleanResultsText(const char *text, char *out, size_t size) {
  if (!out || size == 0) return;
  size_t n = 0;
  // A null text is read as an empty one, so the output is still terminated.
  for (const char *p = text ? text : ""; *p && n + 1 < size; ++p) {
    // Taken as unsigned, so bytes from 128 up, as in accented names, do not turn negative and get
    // dropped by the test for values below 32.
    const unsigned char c = (unsigned char)*p;
    if (c < 32 || c == 127) continue;
    out[n++] = char(c);
  }
  out[n] = 0;
}

namespace {

// A name part of a results file: no folder steps, no separators, no control characters.
void FileNamePart(const char *text, char *out, size_t size) {
  char clean[SESSION_NAME_FILE_CHARS + 1];
  CleanResultsText(text, clean, sizeof clean);
  // Flattening comes after the cleaning, so it works on the characters that can really end up in
  // the name.
  FlattenFileName(clean);
  SafeCopy(out, clean, size - 1);
}

bool LocalClock(struct tm &out) {
  const time_t now = time(nullptr);
  return localtime_r(&now, &out) != nullptr;
}

// Adds formatted text, whole, to a results file being made.
void Add(DynString &to, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first and goes to the heap only for a long line. A formatting error
// or an empty result adds nothing.
void Add(DynString &to, const char *format, ...) {
  char text[512];
  va_list args, again;
  va_start(args, format);
  // The first vsnprintf uses up its argument list, so the second pass for a long line needs a copy
  // taken beforehand.
  va_copy(again, args);
  const int n = vsnprintf(text, sizeof text, format, args);
  // The count leaves out the terminator: 511 characters still fit in the 512 bytes, 512 do not and
  // take the other branch.
  if (n > 0 && size_t(n) < sizeof text) {
    to.Append(text);
  } else if (n > 0) {  // two long names on one line: made in a buffer of its own size
    std::vector<char> longer(size_t(n) + 1);
    vsnprintf(longer.data(), longer.size(), format, again);
    to.Append(longer.data());
  }
  va_end(again);
  va_end(args);
}

}  // namespace

// With fresh false this only hands back the name already held, and returns true even when that
// name is empty. With fresh true it works out a name, stores it for the later steps and returns
// false when the session gets no file.
bool Steward::MakeResultsFileName(DynString &out, bool fresh, bool live) {
  if (!fresh) {
    out = live ? liveResultsFileName : resultsFileName;
    return true;
  }
  // Clearing both names is what switches off the later steps, since they test for an empty name
  // and not for this setting.
  if (!writeResults) {
    resultsFileName.Set("");
    liveResultsFileName.Set("");
    out.Set("");
    return false;
  }
  char folder[RESULTS_NAME_CHARS];
  const char *logDir = config.GetLogDir(!sessionRole.IsServerProgram());
  if (!SafeFormat(folder, sizeof folder, "%sResults\\", logDir)) return false;
  CreateDirectoryPath(folder);
  const char *key = SessionKindName(game.sessionKind, false, true);
  // Live reports of one session share a file: while the session key is the same the first name is
  // used again, although its time stamp has passed.
  if (live && !liveSessionKey.IsEmpty() && liveSessionKey.Equals(key) && !liveResultsFileName.IsEmpty()) {
    out = liveResultsFileName;
    return true;
  }
  char session[SESSION_NAME_FILE_CHARS + 1];
  FileNamePart(SessionKindName(game.sessionKind, false, false), session, sizeof session);
  struct tm t {};
  LocalClock(t);
  // The C library counts years from 1900 and months from 0, so a tm_mon of 2 becomes 03 in the
  // name.
  const int y = t.tm_year + 1900, mo = t.tm_mon + 1;
  char name[RESULTS_NAME_CHARS];
  bool made = false;
  // The form of the name depends on who runs the session: a dedicated server puts its cleaned name
  // in front, and extra statistics give a stamped name without it.
  if (sessionRole.IsDedicatedServer()) {
    char server[SESSION_NAME_FILE_CHARS + 1];
    FileNamePart(serverSessionName.Get(), server, sizeof server);
    // The underscore after the seconds joins with "Live_" to make "_Live_", the mark ReadFile
    // looks for to tell a live file. Changing this pattern means changing that search too.
    made = SafeFormat(name, sizeof name, "%s%s_%d_%02d_%02d_%02d_%02d_%02d_%s%s.txt", folder, server, y, mo,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, live ? "Live_" : "", session);
  } else if (playerFile.extraStats.value) {
    made = SafeFormat(name, sizeof name, "%s%d_%02d_%02d_%02d_%02d_%02d_%s%s.txt", folder, y, mo, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec, live ? "Live_" : "", session);
  } else if (game.sessionKind == SESSION_RACE) {
    // A fixed name, so one race's file takes the place of the last one's. Any other kind of
    // session leaves made false here and gets no file.
    made = SafeFormat(name, sizeof name, "%sraceresults.txt", folder);
  }
  if (!made) {
    // No file this session: nothing may be appended to the last session's file either.
    (live ? liveResultsFileName : resultsFileName).Set("");
    out.Set("");
    return false;
  }
  if (live) {
    liveResultsFileName.Set(name);
    liveSessionKey.Set(key);
  } else {
    resultsFileName.Set(name);
    // A new final name means a new session, so the live name and key are dropped. Without this, a
    // second session of the same kind would go on writing into the first one's live file.
    liveResultsFileName.Set("");
    liveSessionKey.Set("");
    // Back to 0, so the first live report of the new session need not wait for a full period.
    lastLiveWrite = 0;
  }
  out.Set(name);
  return true;
}

// Has to run before any slot is written: it fixes the name and gives the text its first lines.
void Steward::WriteResultsHeader(bool live) {
  DynString name;
  DynString &text = live ? liveResultsText : resultsText;
  // Emptied before the name is asked for, so that when no name can be made the last session's text
  // is gone and WriteSlotResults finds nothing to add to.
  text.Set("");
  if (!MakeResultsFileName(name, true, live)) return;
  struct tm t {};
  LocalClock(t);
  // Fixes which setting each place in the Aids line stands for. With only setting 5 on, the line
  // reads 1,0,0,0,0,0,0,0,0; with only setting 0 on, the 1 comes last. Reordering the table
  // changes the meaning of the line for its readers.
  static const int kAidOrder[9] = {5, 8, 2, 7, 9, 4, 3, 1, 0};
  char aids[9];
  for (int k = 0; k < 9; ++k) aids[k] = playerFile.IsDrivingAidOn(kAidOrder[k]) ? '1' : '0';
  char scene[256], aidb[256];
  // The layout is one item per line, so a line break inside a name would split its line in two.
  CleanResultsText(playerFile.trackFile.Get(), scene, sizeof scene);
  CleanResultsText(playerFile.aiDatabaseFile.Get(), aidb, sizeof aidb);
  Add(text, "[Header]\nGame=%s\nVersion=%.3f\n", "ZEK Q9 Dozazevir", 1.0);
  Add(text, "TimeString=%d/%02d/%02d %02d:%02d:%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
      t.tm_min, t.tm_sec);
  Add(text, "Aids=%c,%c,%c,%c,%c,%c,%c,%c,%c\n\n", aids[0], aids[1], aids[2], aids[3], aids[4], aids[5], aids[6],
      aids[7], aids[8]);
  Add(text, "[Race]\nRaceMode=%d\nScene=%s\nAIDB=%s\nRace Length=%.3f\nTrack Length=%.4f\n\n",
      playerFile.settingsType.value, scene, aidb, double(playerFile.raceLength[GAMETYPE_CURRENT].value),
      double(aiDatabase.lapLength));
  // The live file is new at every write; the final one waits for its cars and its end.
  if (live) CommitResultsFile(liveResultsFileName, liveResultsText);
}

// Appends one car's section to the live or the final text. The header must have been written
// first. The race flag decides whether a car without a timed lap is listed in the final file.
void Steward::WriteSlotResults(int slotIndex, bool live, bool race) {
  if (slotIndex < 0 || slotIndex >= FIELD_SLOT_COUNT) return;
  const Slot &car = slots[slotIndex];
  if (car.GetControl() == CONTROL_NONE) return;
  const DynString &file = live ? liveResultsFileName : resultsFileName;
  DynString &text = live ? liveResultsText : resultsText;
  if (file.IsEmpty() || text.IsEmpty()) return;
  const VehicleScoring &s = car.scoring;
  // The final file of a practice or qualifying session lists only cars with a best lap, while a
  // race and a live report list each car present. Written as a negation, the test also leaves out
  // a best lap that is not a number.
  if (!live && !race && !(s.bestLap > 0.0f)) return;
  const bool extra = playerFile.extraStats.value || sessionRole.IsDedicatedServer();
  char clean[256];
  // Three digits with leading zeros, so slot 7 gives "[Slot007]". Parse accepts a section line of
  // exactly this length.
  Add(text, "[Slot%03d]\n", slotIndex);
  // A driver index outside 0 and 1 falls back to the first driver, so the array is not read out of
  // bounds.
  const int d = car.currentDriver >= 0 && car.currentDriver < 2 ? car.currentDriver : 0;
  CleanResultsText(car.drivers[d].name, clean, sizeof clean);
  Add(text, "Driver=%s\n", clean);
  CleanResultsText(car.description, clean, sizeof clean);
  Add(text, "Vehicle=%s\n", clean);
  Add(text, "VehicleNumber=%d\n", car.number);
  CleanResultsText(car.team, clean, sizeof clean);
  Add(text, "Team=%s\n", clean);
  if (!sessionRole.IsDedicatedServer() && !sessionRole.HostIsDedicated())
    Add(text, "Penalty=%.f\n", double(car.vehicle.addedMass));
  int minutes, hours;
  float seconds;
  if (s.gridTime > 0.0f) {
    SplitMinutes(s.gridTime, minutes, seconds);
    // The width of 6 counts the point and the decimals, so 1 minute and 5.25 seconds comes out as
    // 1:05.250.
    Add(text, "QualTime=%d:%06.3f\n", minutes, double(seconds));
  }
  Add(text, "Laps=%d\n", s.laps);
  if (extra) {
    // Bounded by the room for stored laps as well as by the laps driven, because the count can run
    // past what the arrays hold.
    for (int i = 0; i < s.laps && i < s.lapCapacity; ++i) {
      const float lap = s.lapTimes[size_t(i)];
      // Laps without a time get no line, so the indices in the file can have gaps.
      if (!(lap > 0.0f)) continue;
      // A lap begins when the one before it ended: lap 2 takes the end time of lap 1. The first
      // has none before it and gets -1, which ReadLapLine accepts as its lowest start.
      const float began = i == 0 ? -1.0f : s.lapEndTimes[size_t(i - 1)];
      SplitMinutes(lap, minutes, seconds);
      Add(text, "Lap=(%d, %.3f, %d:%06.3f)\n", i, double(began), minutes, double(seconds));
    }
  }
  // FinishingPlaces uses this distance to separate cars on equal laps that have no finish time.
  Add(text, "LapDistanceTravelled=%f\n", double(s.stepLapDistance));
  if (s.bestLap > 0.0f) {
    SplitMinutes(s.bestLap, minutes, seconds);
    Add(text, "BestLap=%d:%06.3f\n", minutes, double(seconds));
  }
  // One of the three branches writes a RaceTime line in each section. Parse counts on it to decide
  // whether the last car of a live file is complete.
  if (s.finishStatus == FINISH_FINISHED) {
    SplitHours(s.finishTime, hours, minutes, seconds);
    // 1 hour, 2 minutes and 5.5 seconds gives 1:02:05.500. The hours are not padded; the rest has
    // the fixed width that IsRaceClock checks.
    Add(text, "RaceTime=%d:%02d:%06.3f\n", hours, minutes, double(seconds));
  } else if (s.finishStatus == FINISH_DISQUALIFIED) {
    Add(text, "RaceTime=DQ\n");
  } else {
    // Covers any status other than finished or disqualified, so a car still running in a live
    // report is listed as DNF as well.
    Add(text, "RaceTime=DNF\nReason=%d\n", s.retireReason);
  }
  if (s.totalFines > 0.0f) Add(text, "Total Fines=%.1f\n", double(s.totalFines));
  // The empty line closes the section; a live file whose last section lacks it is read as cut.
  Add(text, "\n");
  if (live) CommitResultsFile(liveResultsFileName, liveResultsText);
}

// Called on each steward update and does its own timing. Only a dedicated server with a report
// period above 0 gets past the first test.
void Steward::UpdateLiveResults() {
  if (!sessionRole.IsDedicatedServer() || !(liveReportPeriod > 0.0f)) return;
  const float t = GetSessionTime();
  if (!(t >= 0.0f)) return;
  const int now = int(t);
  // Works in whole seconds: with a period of 10 and the last report at second 5, the next one is
  // made at second 15.
  if (lastLiveWrite != 0 && float(now - lastLiveWrite) < liveReportPeriod) return;
  WriteLiveReport(now);
}

// Rebuilds the live file from its header on, then makes the one-line summary in liveReportText
// from the same slots.
void Steward::WriteLiveReport(int now) {
  // 0 means "never": a report in the session's first second counts as made at second 1.
  lastLiveWrite = now > 0 ? now : 1;
  WriteResultsHeader(true);
  const bool race = game.sessionKind == SESSION_RACE;
  for (int k = 0; k < FIELD_SLOT_COUNT; ++k) WriteSlotResults(k, true, race);
  // The summary: the cars of the session and the leader with his laps and best lap.
  int cars = 0;
  const Slot *leader = nullptr;
  for (int k = 0; k < FIELD_SLOT_COUNT; ++k) {
    const Slot &car = slots[k];
    if (car.GetControl() == CONTROL_NONE) continue;
    ++cars;
    // The car in position 1 is the leader. Until it turns up, the first car without a position
    // stands in, and is replaced when position 1 is found later in the loop.
    if (car.scoring.position == 1 || (!leader && car.scoring.position <= 0)) leader = &car;
  }
  // Second 3725 gives 1, 2 and 5, shown as 1:02:05.
  const int h = now / 3600, m = now / 60 % 60, sec = now % 60;
  if (!leader) {
    SafeFormat(liveReportText, sizeof liveReportText, "%d:%02d:%02d, no cars", h, m, sec);
  } else {
    char name[64];
    const int d = leader->currentDriver >= 0 && leader->currentDriver < 2 ? leader->currentDriver : 0;
    CleanResultsText(leader->drivers[d].name, name, sizeof name);
    char best[32] = "none";
    if (leader->scoring.bestLap > 0.0f) {
      int minutes;
      float seconds;
      SplitMinutes(leader->scoring.bestLap, minutes, seconds);
      SafeFormat(best, sizeof best, "%d:%06.3f", minutes, double(seconds));
    }
    SafeFormat(liveReportText, sizeof liveReportText, "%d:%02d:%02d, %d car%s, leader %s, %d lap%s, best %s", h, m,
               sec, cars, cars == 1 ? "" : "s", name, leader->scoring.laps, leader->scoring.laps == 1 ? "" : "s", best);
  }
  // Goes up with each report made, even when no file could be written for it.
  ++liveReportCount;
}

// Ends the final text and commits it. A session without a name or a header is left alone, and so
// is a second call, because the text is emptied whether or not the write worked.
void Steward::WriteResultsEnd() {
  if (resultsFileName.IsEmpty() || resultsText.IsEmpty()) return;
  resultsText.Append("[END]\n");
  DynString why;
  if (!CommitResultsFile(resultsFileName, resultsText, &why))
    game.FailRun("the results file %s was not written: %s", resultsFileName.Get(), why.Get());
  resultsText.Set("");  // the file is finished: nothing more is added to it
}

bool Steward::CommitResultsFile(const DynString &name, const DynString &text, DynString *why) {
  if (name.IsEmpty() || text.IsEmpty()) return false;
  // Written beside the old file and renamed over it, so a kill or a full disk leaves the old
  // file or the new one, whole, and two races writing one folder each leave a whole file. A
  // link in the results folder is not followed out of it.
  DataFile f;
  bool ok = f.OpenReplace(name.Get(), 1, true, true, false, true);
  if (ok) ok = f.WriteString(text.Get());
  // Closing is part of the test, as data still held back can fail to reach the disk at that point.
  // A failed open or write goes to Discard instead.
  if (ok) ok = f.Close();
  else f.Discard();
  if (!ok) {
    const char *reason = f.failReason[0] ? f.failReason : "a write failed";
    TRACE(1, "The results file %s was not written: %s", name.Get(), reason);
    if (why) why->Set(reason);
  }
  return ok;
}

// ---- Reading a results file back ----

namespace {

bool IsInteger(const std::string &v) {
  if (v.empty()) return false;
  size_t i = v[0] == '-' ? 1 : 0;
  // A lone minus sign is not a number.
  if (i == v.size()) return false;
  for (; i < v.size(); ++i)
    if (!isdigit((unsigned char)v[i])) return false;
  return true;
}

// h:mm:ss.sss (one or more hour digits, two minute digits, two second digits, three decimals)
bool IsRaceClock(const std::string &v) {
  size_t i = 0;
  while (i < v.size() && isdigit((unsigned char)v[i])) ++i;
  // After the hour digits exactly ten characters must remain, as in ":02:05.500". This also makes
  // the fixed offsets below stay inside the string.
  if (i == 0 || i + 10 != v.size()) return false;
  const char *p = v.c_str() + i;
  return p[0] == ':' && isdigit((unsigned char)p[1]) && isdigit((unsigned char)p[2]) && p[3] == ':' &&
         isdigit((unsigned char)p[4]) && isdigit((unsigned char)p[5]) && p[6] == '.' &&
         isdigit((unsigned char)p[7]) && isdigit((unsigned char)p[8]) && isdigit((unsigned char)p[9]);
}

// "(i, start, m:ss.sss)": the lap's index, when it began and how long it took.
bool ReadLapLine(const std::string &v, ResultsLap &out) {
  int index = 0, minutes = 0, used = 0;
  double start = 0.0, seconds = 0.0;
  // The %n is not counted in the result, so four means that both integers and both decimals were
  // read.
  if (sscanf(v.c_str(), "(%d, %lf, %d:%lf)%n", &index, &start, &minutes, &seconds, &used) != 4) return false;
  // The position is stored only after the closing bracket has matched. If the bracket is missing,
  // used stays 0 and differs from the length; text after the bracket makes it differ too.
  if (size_t(used) != v.size() || index < 0 || minutes < 0 || !(seconds >= 0.0 && seconds < 60.0) ||
      !(start >= -1.0 && start < 1e9))
    return false;
  out.index = index;
  out.start = start;
  out.seconds = minutes * 60.0 + seconds;
  return true;
}

// Seconds of an "h:mm:ss.sss" race time already checked by IsRaceClock.
double RaceClockSeconds(const std::string &v) {
  // The last ten characters have a fixed width, so the first colon is found from the end. For
  // "1:02:05.500" it is at 1, giving 3600 + 120 + 5.5 = 3725.5 seconds.
  const size_t colon = v.size() - 10;
  return atof(v.substr(0, colon).c_str()) * 3600.0 + atoi(v.substr(colon + 1, 2).c_str()) * 60.0 +
         atof(v.c_str() + colon + 4);
}

// Replaces one character by one, so the line keeps its length and can be shown in a message
// without disturbing it.
std::string Shown(const std::string &line) {
  std::string out;
  for (char c : line) out += ((unsigned char)c < 32 || c == 127) ? '?' : c;
  return out;
}

// The engine's data-file header line: its magic, the marker and its closing brackets.
size_t HeaderLength(const std::string &text) {
  // Returns the length of the header with its line end, which is where the results begin, or 0
  // when the text has no such header.
  if (text.compare(0, 6, "//[[qZ") != 0) return 0;
  const size_t marker = text.find("ZEK_DATA_FILE_v1.");
  if (marker == std::string::npos || marker > 32) return 0;
  // The marker is 17 characters long and the 12 after it are passed over unchecked. With the
  // marker at 8, the closing brackets must stand at 37 and 38.
  const size_t end = marker + 17 + 12;
  if (text.size() < end + 2 || text.compare(end, 2, "]]") != 0) return 0;
  size_t n = end + 2;
  if (n < text.size() && text[n] == '\r') ++n;
  if (n == text.size()) return n;
  if (text[n] != '\n') return 0;  // the header is a line of its own
  return n + 1;
}

}  // namespace

bool ResultsReader::Parse(const std::string &text, bool live) {
  slots.clear();
  errorLine = 0;
  errorText.clear();
  failReason.clear();
  cut = false;
  int lineNo = 1;
  std::string lastLine;    // the last line of the file with anything on it, and its number
  int lastLineNo = 1;
  bool slotClosed = true;  // the current car's section has ended with its empty line
  // Records the line being read and returns false, so a caller can stop with a single return.
  auto fail = [&](const std::string &line) {
    errorLine = lineNo;
    errorText = Shown(line);
    failReason = "layout";
    return false;
  };
  const size_t start = HeaderLength(text);
  if (start == 0) {
    const size_t eol = text.find('\n');
    return fail(text.substr(0, eol == std::string::npos ? text.size() : eol));
  }
  lastLine = text.substr(0, start - (text[start - 1] == '\n' ? 1 : 0));
  enum { NONE, HEADER, RACE, SLOT, END } section = NONE;
  bool sawEnd = false;
  size_t pos = start;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // A last line without a line feed is read too; the position then passes the end of the text
    // and the loop stops.
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Even an empty line here is a fault. The line feed the writer puts after the marker is fine,
    // as it starts no further line.
    if (sawEnd) return fail(line);  // "[END]" is the last line
    if (line.empty()) {
      if (section == SLOT) slotClosed = true;
      continue;
    }
    lastLine = line;
    lastLineNo = lineNo;
    if (line[0] == '[') {
      if (line == "[Header]") {
        section = HEADER;
      } else if (line == "[Race]") {
        section = RACE;
      } else if (line == "[END]") {
        section = END;
        sawEnd = true;
      } else if (line.size() == 9 && line.compare(0, 5, "[Slot") == 0 && isdigit((unsigned char)line[5]) &&
                 isdigit((unsigned char)line[6]) && isdigit((unsigned char)line[7]) && line[8] == ']') {
        section = SLOT;
        slotClosed = false;
        ResultsSlot s;
        // The conversion stops at the closing bracket, so "[Slot007]" gives 7.
        s.slot = atoi(line.c_str() + 5);
        slots.push_back(s);
      } else {
        return fail(line);
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (section == NONE || eq == std::string::npos) return fail(line);
    // Lines of the header and race sections are only checked for an equals sign; their values are
    // not kept.
    if (section != SLOT) continue;
    // Split at the first equals sign, so one inside a driver's name stays in the value. Keys not
    // listed below, such as Team, are passed over.
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    ResultsSlot &s = slots.back();
    if (key == "Driver") {
      s.driver = value;
    } else if (key == "VehicleNumber") {
      if (!IsInteger(value)) return fail(line);
      s.vehicleNumber = value;
    } else if (key == "Laps") {
      if (!IsInteger(value)) return fail(line);
      s.laps = value;
    } else if (key == "Reason") {
      if (!IsInteger(value)) return fail(line);
      s.reason = value;
    } else if (key == "RaceTime") {
      if (value != "DQ" && value != "DNF" && !IsRaceClock(value)) return fail(line);
      s.raceTime = value;
      // DQ and DNF give -1, which FinishingPlaces takes as having no finish time.
      s.raceSeconds = IsRaceClock(value) ? RaceClockSeconds(value) : -1.0;
    } else if (key == "BestLap") {
      s.bestLap = value;
    } else if (key == "LapDistanceTravelled") {
      s.lapDistance = atof(value.c_str());
    } else if (key == "Lap") {
      ResultsLap lap;
      if (!ReadLapLine(value, lap)) return fail(line);
      s.lapList.push_back(lap);
      ++s.lapLines;
    }
  }
  // The writer puts the whole file in place at once, so a file that stops early was cut by
  // something else (a full disk, a copy broken off): what it lists cannot be trusted to be
  // everyone. A final file ends with its marker; a live file with a complete car section.
  const bool lastSlotWhole = slots.empty() || (slotClosed && !slots.back().raceTime.empty());
  if (sawEnd || (live && lastSlotWhole)) return true;
  // The fault is put on the last line with any text, not on the empty lines that may follow it.
  errorLine = lastLineNo;
  errorText = Shown(lastLine);
  failReason = "cut";
  cut = true;
  return false;
}

bool ResultsReader::ReadFile(const char *path) {
  bool notRegular = false;
  // A null path is treated like a file that cannot be opened.
  FILE *f = path ? Sys_OpenRegularStream(path, &notRegular) : nullptr;
  if (!f) {
    failReason = notRegular ? "not a regular file" : "cannot open";
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // A read of 0 bytes can mean the end or an error, and the stream can only be asked before it is
  // closed.
  const bool readFailed = ferror(f) != 0;
  fclose(f);
  if (readFailed) {
    failReason = "cannot read";
    return false;
  }
  // Only the file's own name is searched, so a folder with the mark in its name does not make a
  // file live.
  return Parse(text, strstr(GetFileNamePart(path), "_Live_") != nullptr);
}

// Gives each slot its place, counted from 1 and in the order of the input, which is left as it is.
// Disqualified cars come last; then more laps, a finish time, the shorter time or the longer
// distance decide in turn. The slot number settles what is left, so equal cars still get different
// places.
std::vector<int> FinishingPlaces(const std::vector<ResultsSlot> &slots) {
  const size_t n = slots.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  auto ahead = [&slots](size_t ia, size_t ib) {
    const ResultsSlot &a = slots[ia], &b = slots[ib];
    const bool dqA = a.raceTime == "DQ", dqB = b.raceTime == "DQ";
    if (dqA != dqB) return dqB;
    if (!dqA) {
      // A slot without a Laps line has an empty text here, which counts as 0 laps.
      const long lapsA = atol(a.laps.c_str()), lapsB = atol(b.laps.c_str());
      if (lapsA != lapsB) return lapsA > lapsB;
      const bool finA = a.raceSeconds >= 0.0, finB = b.raceSeconds >= 0.0;
      if (finA != finB) return finA;
      if (finA && a.raceSeconds != b.raceSeconds) return a.raceSeconds < b.raceSeconds;
      if (!finA && a.lapDistance != b.lapDistance) return a.lapDistance > b.lapDistance;
    }
    return a.slot < b.slot;
  };
  std::stable_sort(order.begin(), order.end(), ahead);
  std::vector<int> places(n);
  // Turns the sorted list round: an order of 2, 0, 1 gives slot entry 2 place 1, entry 0 place 2
  // and entry 1 place 3.
  for (size_t k = 0; k < n; ++k) places[order[k]] = int(k) + 1;
  return places;
}

}  // namespace ktrn
