/*
 * Keeps the garage's own copies of its texts and answers what needs no connection: a column's
 * text, the file name in a path and whether a local file exists.
 */
#include "multiplayer/cgarageonline.h"

#include <cstring>

#include "engine/str.h"
#include "platform/sys_public.h"

namespace ktrn {

const char *GaragePathName(const char *path) {
  if (!path) return "";
  const char *name = path;
  // Both separators count, so "setups/a\b.svm" gives "b.svm"; a path ending in one gives "".
  for (const char *c = path; *c; c++)
    if (*c == '\\' || *c == '/') name = c + 1;
  return name;
}

OfflineGarage::OfflineGarage(CINet *lobbyClient, const GarageSetup &garageSetup,
                             const char *const columnTexts[GARAGE_COLUMN_TEXTS])
    : lobby(lobbyClient), setup(garageSetup) {
  for (int i = 0; i < GARAGE_COLUMN_TEXTS; i++)
    SafeCopy(columns[i], columnTexts && columnTexts[i] ? columnTexts[i] : "");
  SafeCopy(extension, garageSetup.extension ? garageSetup.extension : "");
  SafeCopy(folder, garageSetup.folder ? garageSetup.folder : "");
  SafeCopy(ratingKey, garageSetup.ratingKey ? garageSetup.ratingKey : "");
  // The copied setup still points at the caller's texts; these lines turn it to the members.
  setup.extension = extension;
  setup.folder = folder;
  setup.ratingKey = ratingKey;
}

const char *OfflineGarage::GetColumnText(int index) const {
  if (index < 0 || index >= GARAGE_COLUMN_TEXTS) return "";
  return columns[index];
}

bool OfflineGarage::LocalFileExists(const char *path) { return path && *path && Sys_FileExists(path); }

}  // namespace ktrn
