// Expanding a car's ".CAS" graphics description for one slot and detail level. The description
// is a scene file whose lines may hold tags ("<ID>", "<LOW>" ...): each tag becomes text, or
// "//" so that the scene reader ignores the rest of its line.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/stateman.h"
#include "gamesetup/trackdatabase.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"
#include "vehicle/slot.h"
#include "vehicle/vehicle.h"

namespace ktrn {

namespace {

// State 1..4 keeps the "LOW" .. "MAX" lines, 5 is the viewer's extra file, 0 another extra file.
struct Expansion {
  const VehicleEntry *entry;
  int slotIndex;
  int state;
  int dashLevel;
  const char *sourceName;
};

bool Quiet() { return game.phase == PHASE_RUN; }

// The cars' texture archive for the time of day the session starts at, or, while a saved session
// is being resumed, the time of day it was saved at; false when the track names no scene for it
// or the archive is not there.
bool TimeOfDayArchive(char *out, size_t size) {
  const float t = stateMan.pendingRestore ? stateMan.GetSavedTimeOfDay() : steward.timeOfDayStart;
  if (t == -1.0f || !std::isfinite(t)) return false;
  char scene[128];
  trackDatabase.GetTimeOfDayScene(t, scene, int(sizeof scene));
  if (!scene[0]) return false;
  return SafeFormat(out, size, "%s%sOBJ%s.ZEK", config.seasonDir.Get(), config.vehiclesDir.Get(), scene) &&
         Sys_FileExists(out);
}

const char *Comment(bool keep) { return keep ? "" : "//"; }

// Writes what a tag stands for; false for a name the description language does not have.
bool WriteTag(FILE *out, const char *tag, const Expansion &x) {
  if (!CompareNoCase(tag, "ID")) {
    fprintf(out, "%03d", x.slotIndex);
  } else if (!CompareNoCase(tag, "VEHDIR")) {
    fprintf(out, "%s%s", config.seasonDir.Get(), config.vehiclesDir.Get());
  } else if (!CompareNoCase(tag, "TEAMDIR")) {
    const char *path = x.entry->path.Get();
    const char *slash = strrchr(path, '\\');
    if (slash) fwrite(path, 1, size_t(slash - path + 1), out);
  } else if (!CompareNoCase(tag, "LOW")) {
    fputs(Comment(x.state == 1), out);
  } else if (!CompareNoCase(tag, "MED")) {
    fputs(Comment(x.state == 2), out);
  } else if (!CompareNoCase(tag, "HIGH")) {
    fputs(Comment(x.state == 3), out);
  } else if (!CompareNoCase(tag, "MAX")) {
    fputs(Comment(x.state == 4), out);
  } else if (!CompareNoCase(tag, "EXPO")) {
    fputs(Comment(x.state == 5), out);
  } else if (!CompareNoCase(tag, "SPIN")) {
    fputs(Comment(x.state == 0), out);
  } else if (!CompareNoCase(tag, "NOTSPIN")) {
    fputs(Comment(x.state != 0 && x.state != 5), out);
  } else if (!CompareNoCase(tag, "DASHLOW")) {
    fputs(Comment(x.dashLevel == 0), out);
  } else if (!CompareNoCase(tag, "DASHHIGH")) {
    fputs(Comment(x.dashLevel == 1), out);
  } else if (!CompareNoCase(tag, "RIMTYPE")) {
    fputs(x.entry->rimType, out);
  } else if (!CompareNoCase(tag, "TYRETYPE")) {
    fputs(x.entry->tyreType, out);
  } else {
    return false;
  }
  return true;
}

// One normalised line with its tags replaced, and its line end.
void ExpandLine(FILE *out, const char *line, const Expansion &x) {
  const char *p = line;
  for (;;) {
    const char *open = strchr(p, '<');
    if (!open) {
      fputs(p, out);
      break;
    }
    fwrite(p, 1, size_t(open - p), out);
    const char *close = strchr(open + 1, '>');
    if (!close) {
      // Without its end the tag cannot be told apart from text, so nothing more of the line
      // is trusted.
      if (!Quiet()) TRACE(1, "< does not have matching > in %s", x.sourceName);
      break;
    }
    char tag[32];
    const size_t length = size_t(close - open - 1);
    const bool fits = length < sizeof tag;
    if (fits) {
      memcpy(tag, open + 1, length);
      tag[length] = 0;
    }
    if (!fits || !WriteTag(out, tag, x)) {
      if (!fits) SafeFormat(tag, sizeof tag, "%.*s", int(sizeof tag - 1), open + 1);
      if (!Quiet()) TRACE(1, "Unknown tag <%s> in %s", tag, x.sourceName);
      // An unknown tag hides the rest of its line, as a condition that does not hold.
      fputs("//", out);
    }
    p = close + 1;
  }
  fputc('\n', out);
}

// Copies the data lines of an open description: normalised, comment and empty lines dropped.
void CopyLines(DataFile &in, FILE *out, const Expansion &x, bool expand) {
  KeyReader reader;
  for (;;) {
    const int read = reader.ReadLine(in);
    if (read == 0) break;
    if (read < 0) {
      TRACE(1, "Line longer than %d characters skipped in %s", KeyReader::kMaxLine, x.sourceName);
      continue;
    }
    const int kind = reader.ParseLine();
    if (kind == KEYLINE_COMMENT || kind == KEYLINE_EMPTY) continue;
    if (expand) ExpandLine(out, reader.line, x);
    else fprintf(out, "%s\n", reader.line);
  }
}

}  // namespace

bool PreprocessGraphicsSpec(const char *outPath, const VehicleEntry *entry, int slotIndex,
                            const GraphicsFileOptions &options) {
  if (!entry || !outPath) return false;
  const char *named = entry->graphicsFile.Get();
  DataFile source;
  char simpleWheels[1024] = "";
  const size_t nameLength = strlen(named);
  // Cars whose wheels are not drawn in high detail use the simpler description when there is one.
  const bool simpler = !playerFile.highDetailWheels.value && nameLength > 4 &&
                       SafeFormat(simpleWheels, sizeof simpleWheels, "%.*s_AWS.CAS", int(nameLength - 4), named) &&
                       source.OpenRead(simpleWheels, 1);
  if (!simpler) {
    simpleWheels[0] = 0;
    if (!source.OpenRead(named, 1)) {
      TRACE(1, "Could not open %s", named);
      return false;
    }
  }

  char why[128];
  FILE *out = Sys_CreateFileNoFollow(outPath, why, sizeof why);
  if (!out) {
    if (!Quiet()) TRACE(1, "Could not open %s", outPath);
    source.Close();
    return false;
  }

  Expansion x;
  x.entry = entry;
  x.slotIndex = slotIndex;
  x.sourceName = simpleWheels[0] ? simpleWheels : named;
  if (options.extraFile && options.extraFile[0]) {
    const char *title = strrchr(options.extraFile, '\\');
    title = title ? title + 1 : options.extraFile;
    x.state = CompareNoCase(title, "EXPO.SET") == 0 ? 5 : 0;
    x.dashLevel = 0;
    DataFile extra;
    if (extra.OpenRead(options.extraFile, 1)) {
      Expansion e = x;
      e.sourceName = options.extraFile;
      CopyLines(extra, out, e, false);
      extra.Close();
    } else {
      TRACE(1, "Could not open %s", options.extraFile);
    }
  } else {
    const bool opponent = options.control == CONTROL_AI || options.control == CONTROL_REMOTE;
    int detail = options.detail;
    if (detail < 0) detail = opponent ? playerFile.opponentDetail.value : playerFile.playerDetail.value;
    if (detail < 0) detail = 0;
    if (detail > 3) detail = 3;
    x.state = detail + 1;
    x.dashLevel = opponent ? 0 : 1;
  }
  // The textures of the session's time of day come from an archive of their own, named first.
  char archive[1024];
  if (TimeOfDayArchive(archive, sizeof archive)) fprintf(out, "MASFILE=%s\n", archive);

  CopyLines(source, out, x, true);
  source.Close();
  fputc('\n', out);
  const bool written = !ferror(out);
  if (fclose(out) != 0 || !written) {
    TRACE(1, "Could not write %s", outPath);
    return false;
  }
  return true;
}

bool PreprocessGraphicsSpec(const char *outPath, int vehicleIndex, int slotIndex, const char *extraFile) {
  GraphicsFileOptions options;
  options.control = slotIndex >= 0 && slotIndex < SLOT_COUNT ? slots[slotIndex].GetControl() : CONTROL_AI;
  options.detail = -1;
  options.extraFile = extraFile;
  return PreprocessGraphicsSpec(outPath, vehicleDatabase.GetEntry(vehicleIndex), slotIndex, options);
}

}  // namespace ktrn
