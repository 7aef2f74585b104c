/*
 * Serves profile settings from one table in memory; nothing here reads or writes a file. The typed
 * getters and setters go through Find, which gives null for a null or unknown key, and each caller
 * turns that into 0, false, an empty string or no change. The table belongs to the file and not to
 * a PlayerFile, so every object shares the same values, while noPlayer is kept per object.
 */
#include "plrfile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "util.h"

namespace ktrn {

namespace {

enum { KIND_BOOL, KIND_INT, KIND_STRING };

struct PlaceHolderSetting {
  const char *key;
  int kind;
  int value, def, min, max;
  char text[256];
};

PlaceHolderSetting settings[] = {
    {"High Process Priority", KIND_BOOL, 0, 0, 0, 1, ""},
    {"GDB", KIND_STRING, 0, 0, 0, 0, "SIM_OFFICIAL.gdb"},
    {"Write Shared Memory", KIND_BOOL, 0, 0, 0, 1, ""},
    {"Corner Markers", KIND_BOOL, 0, 0, 0, 1, ""},
    {"NA101", KIND_BOOL, 0, 0, 0, 0, ""},
    {"Letterbox Mode", KIND_BOOL, 0, 0, 0, 1, ""},
    {"Shadows In TV Cockpit", KIND_INT, 0, 0, 0, 1, ""},
    {"Settings Type", KIND_INT, 1, 1, 0, 8, ""},
    {"Inactive Sleep Time", KIND_INT, 25, 25, -1, 250, ""},
};

PlaceHolderSetting *Find(const char *key) {
  if (key)
    for (PlaceHolderSetting &s : settings)
      if (!strcasecmp(s.key, key)) return &s;
  TRACE(1, "Unknown profile setting %s", key ? key : "(null)");
  return nullptr;
}

}  // namespace

PlayerFile::PlayerFile() : noPlayer(0) {}

// The word counts anywhere in the line; a line without it leaves noPlayer as it was.
void PlayerFile::ParseCommandLine(const char *commandLine) {
  if (commandLine && strcasestr(commandLine, "noPlayer")) noPlayer = 1;
}

int PlayerFile::Enter() {
  TRACE(2, "Entered PlayerFile::Enter()");
  return 0;
}

int PlayerFile::Setup() {
  TRACE(2, "Entered PlayerFile::Setup()");
  return 0;
}

int PlayerFile::Restart() {
  TRACE(2, "Entered PlayerFile::Restart()");
  return 0;
}

int PlayerFile::Post() {
  TRACE(2, "Entered PlayerFile::Post()");
  return 0;
}

void PlayerFile::Exit() { TRACE(2, "Entered PlayerFile::Exit()"); }

bool PlayerFile::GetBool(const char *key) const {
  const PlaceHolderSetting *s = Find(key);
  return s && s->value != 0;
}

int PlayerFile::GetInt(const char *key) const {
  const PlaceHolderSetting *s = Find(key);
  return s ? s->value : 0;
}

// The pointer leads into the shared table, so a later SetString on the same key changes the text
// behind it.
const char *PlayerFile::GetString(const char *key) const {
  const PlaceHolderSetting *s = Find(key);
  return s ? s->text : "";
}

int PlayerFile::SetInt(const char *key, int value) {
  PlaceHolderSetting *s = Find(key);
  if (!s) return 0;
  s->value = value;
  // For "Inactive Sleep Time" (-1 to 250), 300 is stored as 250 and -5 as -1.
  if (s->value < s->min)
    s->value = s->min;
  else if (s->value > s->max)
    s->value = s->max;
  return s->value;
}

void PlayerFile::SetString(const char *key, const char *value) {
  PlaceHolderSetting *s = Find(key);
  if (!s || !value) return;
  // A text that does not fit with its terminator is refused whole, and the old one stays.
  if (strlen(value) >= sizeof s->text) {
    TRACE(1, "Profile setting %s: value too long", s->key);
    return;
  }
  snprintf(s->text, sizeof s->text, "%s", value);
}

}  // namespace ktrn
