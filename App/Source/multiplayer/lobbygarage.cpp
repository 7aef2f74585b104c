/*
 * Keeps a local copy of one kind of remote file store and turns garage calls into tab-separated
 * request lines for the lobby client. Lists come back line by line through HandleLine, which
 * gathers them in pending vectors and swaps them in when complete, so the getters see either the
 * previous list or a whole new one. Calls such as UploadFile and Rate go through Ask, which turns
 * the service's numeric answer into a result code. One mutex guards the client pointer, current
 * folder, lists and counters, and it is released before requests and callbacks.
 */
#include "multiplayer/lobbygarage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/filehelp.h"
#include "engine/str.h"
#include "multiplayer/lobbyclient.h"
#include "platform/sys_atomic.h"
#include "platform/sys_files.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// Caps each pending list, so the number of lines received cannot grow memory without bound.
const size_t kMaxEntries = 4096;

// A null buffer or zero size is ignored; without that test, size - 1 would wrap to a huge length.
void Put(char *out, size_t size, const std::string &text) {
  if (out && size) SafeCopy(out, text.c_str(), size - 1);
}

// Field 1 of an answer must be a whole decimal number from 0 to 99: "7" gives 7, while "7x", "-1"
// and "100" give GARAGE_FAILED. The empty field is refused first because strtol would read it as
// 0.
int ResultOf(const std::vector<std::string> &f) {
  if (f.size() < 2 || f[1].empty()) return GARAGE_FAILED;
  char *end = nullptr;
  const long v = strtol(f[1].c_str(), &end, 10);
  return *end || v < 0 || v > 99 ? GARAGE_FAILED : int(v);
}

// The local file's bytes; a GarageResult for a file that cannot be sent.
int ReadLocal(const char *path, int limit, std::string *bytes) {
  char real[1024];
  if (!path || !Sys_ResolvePath(path, real, sizeof real)) return GARAGE_UNREADABLE;
  bool notRegular = false;
  FILE *f = Sys_OpenRegularStream(path, &notRegular);
  if (!f) return GARAGE_UNREADABLE;
  char buffer[4096];
  size_t n;
  bool tooLarge = false;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes->append(buffer, n);
    // Checked after each block, so an oversized file is not read to its end. With a limit of 5000,
    // a 100000-byte file stops after the second 4096-byte block, at 8192 bytes. A file of exactly
    // the limit passes, and a limit of zero or less means none.
    if (limit > 0 && bytes->size() > size_t(limit)) {
      tooLarge = true;
      break;
    }
  }
  // The error flag has to be read while the stream is still open.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (tooLarge) return GARAGE_TOO_LARGE;
  if (failed) return GARAGE_UNREADABLE;
  return bytes->empty() ? GARAGE_INVALID_FILE : GARAGE_OK;
}

}  // namespace

bool GarageNameValid(const char *name) {
  if (!IsSafeNameComponent(name) || strlen(name) > 127) return false;
  return !strchr(name, ':');  // a drive prefix or a stream name
}

LobbyGarage::LobbyGarage(LobbyClient *owner, const GarageSetup &garageSetup,
                         const char *const columnTexts[GARAGE_COLUMN_TEXTS])
    : OfflineGarage(owner, garageSetup, columnTexts), client(owner), contentId(0), detailsId(0) {}

LobbyGarage::~LobbyGarage() {
  LobbyClient *c;
  {
    // The pointer is cleared under the lock but DetachGarage is called after it is released, so
    // the client can still finish a HandleLine or Orphan call that needs this lock.
    std::lock_guard<std::mutex> hold(lock);
    c = client;
    client = nullptr;
  }
  if (c) c->DetachGarage(this);
}

// With the pointer cleared, the destructor later skips DetachGarage and does not touch a client
// that is gone.
void LobbyGarage::Orphan() {
  std::lock_guard<std::mutex> hold(lock);
  client = nullptr;
}

// Needs at least one field, since the verb is read before the count is tested. Lines with an
// unknown verb or a different field count are ignored.
void LobbyGarage::HandleLine(char **f, int count) {
  int arrived = -1;
  bool detailsArrived = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    const char *verb = f[0];
    if (!strcmp(verb, "GLIST") && count == 3) {
      if (!strcmp(f[2], "BEGIN")) {
        // A new listing drops whatever an unfinished one left behind; the published lists stay
        // readable meanwhile.
        pendingFolders.clear();
        pendingFiles.clear();
      } else if (!strcmp(f[2], "FOLDERS")) {
        // Folders are published at this marker, before the files that END completes, so contentId
        // can advance twice in one listing.
        folders.swap(pendingFolders);
        pendingFolders.clear();
        contentId++;
        arrived = int(files.size());
      } else if (!strcmp(f[2], "END")) {
        files.swap(pendingFiles);
        pendingFiles.clear();
        contentId++;
        arrived = int(files.size());
      } else if (!strcmp(f[2], "DETAILS")) {
        detailsId++;
        detailsArrived = true;
      }
    } else if (!strcmp(verb, "GFOLDER") && count == 3) {
      if (GarageNameValid(f[2]) && pendingFolders.size() < kMaxEntries) pendingFolders.push_back(f[2]);
    } else if (!strcmp(verb, "GFILE") && count == 6) {
      // Names that could lead out of a folder never reach a list.
      if (GarageNameValid(f[2]) && pendingFiles.size() < kMaxEntries) {
        GarageFileEntry e;
        e.name = f[2];
        e.owner = LobbyField(f[3], 63);
        // Text without a leading number becomes 0, as does a value outside 0 to 100;
        // GetFileDetails shows 0 as the text in columns[3] instead of a number.
        e.rating = atoi(f[4]);
        if (e.rating < 0 || e.rating > 100) e.rating = 0;
        e.description = LobbyField(f[5], 255);
        pendingFiles.push_back(e);
      } else {
        TRACE(1, "The online store listed a file name that is refused");
      }
    } else if (!strcmp(verb, "GDETAIL") && count == 3) {
      if (details.size() < 32) details.push_back(LobbyField(f[2], 255));
    }
  }
  // Callbacks run after the lock is released, because the mutex is not recursive and a callback
  // that calls a getter such as GetFileCount would otherwise block itself.
  if (arrived >= 0 && setup.listCallback) setup.listCallback(setup.context, arrived);
  if (detailsArrived && setup.secondCallback) setup.secondCallback(setup.context);
}

// Sends the lines as one request and waits for the answer named by the verb. The lock is held only
// to copy the pointer: the reader thread needs it in HandleLine, and could not go on to deliver
// the answer if it were held here.
int LobbyGarage::Ask(const std::vector<std::string> &lines, const char *verb) {
  LobbyClient *c;
  {
    std::lock_guard<std::mutex> hold(lock);
    c = client;
  }
  std::vector<std::string> answer;
  if (!c || !c->Request(lines, verb, &answer)) return GARAGE_NO_CONNECTION;
  return ResultOf(answer);
}

int LobbyGarage::Connect() {
  std::lock_guard<std::mutex> hold(lock);
  return client && client->IsLoggedIn() ? GARAGE_OK : GARAGE_NO_CONNECTION;
}

void LobbyGarage::SetFTPFolder(const char *name) {
  std::lock_guard<std::mutex> hold(lock);
  // An invalid name resets the current folder to empty, whereas SetFolder leaves it unchanged when
  // it fails.
  currentFolder = GarageNameValid(name) ? name : "";
}

// Succeeds only for a name in the last published folder list, so that list must have arrived
// first.
bool LobbyGarage::SetFolder(const char *name, int) {
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string &f : folders)
    if (name && f == name) {
      currentFolder = f;
      return true;
    }
  return false;
}

void LobbyGarage::GetCurrentFolder(char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  Put(out, size, currentFolder);
}

int LobbyGarage::GetFolderCount() {
  std::lock_guard<std::mutex> hold(lock);
  return int(folders.size());
}

// Only sends the request; the returned fields are ignored. The folders become visible once
// HandleLine publishes them.
void LobbyGarage::GetFolderList() {
  LobbyClient *c;
  {
    std::lock_guard<std::mutex> hold(lock);
    c = client;
  }
  std::vector<std::string> none;
  if (c) c->Request({std::string("GFOLDERS\t") + folder}, "", &none);
}

void LobbyGarage::GetFolderName(int index, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  // Folder and file indexes count from 1: index 1 reads folders[0], and 0 or anything past the end
  // gives an empty string.
  Put(out, size, index >= 1 && index <= int(folders.size()) ? folders[size_t(index - 1)] : "");
}

int LobbyGarage::GetFileCount() {
  std::lock_guard<std::mutex> hold(lock);
  return int(files.size());
}

void LobbyGarage::GetFileList(const char *name) {
  LobbyClient *c;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    c = client;
    // Built under the lock because another thread may change currentFolder.
    line = std::string("GFILES\t") + folder + "\t" + currentFolder + "\t" + LobbyField(name, 127);
  }
  std::vector<std::string> none;
  if (c) c->Request({line}, "", &none);
}

void LobbyGarage::GetFileName(int index, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  Put(out, size, index >= 1 && index <= int(files.size()) ? files[size_t(index - 1)].name : "");
}

// Fills the details from the published list without asking the service, matching only the name
// part of the path. A file that is not listed leaves the details empty, yet detailsId still
// advances and the callback still runs.
void LobbyGarage::GetFileDetails(const char *path) {
  const char *name = GaragePathName(path);
  {
    std::lock_guard<std::mutex> hold(lock);
    details.clear();
    for (const GarageFileEntry &e : files)
      if (e.name == name) {
        // The columns as the store shows them: its translated labels and the file's values.
        details.push_back(std::string(columns[0]) + ": " + e.owner);
        details.push_back(std::string(columns[1]) + ": " +
                          (e.rating > 0 ? std::to_string(e.rating) : std::string(columns[3])));
        details.push_back(std::string(columns[4]) + ": " + e.description);
        break;
      }
    detailsId++;
  }
  if (setup.secondCallback) setup.secondCallback(setup.context);
}

void LobbyGarage::GetFileDetails(int line, char *out, size_t size) {
  std::lock_guard<std::mutex> hold(lock);
  // Detail lines count from 0, unlike folder and file indexes.
  Put(out, size, line >= 0 && line < int(details.size()) ? details[size_t(line)] : "");
}

int LobbyGarage::GetFileDetailsCount() {
  std::lock_guard<std::mutex> hold(lock);
  return int(details.size());
}

int LobbyGarage::GetDetailsID() {
  std::lock_guard<std::mutex> hold(lock);
  return detailsId;
}

// Advances each time HandleLine publishes folders or files, so a caller can compare it with an
// earlier value to notice a change.
int LobbyGarage::GetContentID() {
  std::lock_guard<std::mutex> hold(lock);
  return contentId;
}

int LobbyGarage::GetFileRating(int index) {
  std::lock_guard<std::mutex> hold(lock);
  return index >= 1 && index <= int(files.size()) ? files[size_t(index - 1)].rating : 0;
}

// Looks only at the last published list. An upload or deletion does not alter that list, so its
// effect shows after the next listing completes.
bool LobbyGarage::FileExists(const char *path) {
  const char *name = GaragePathName(path);
  std::lock_guard<std::mutex> hold(lock);
  for (const GarageFileEntry &e : files)
    if (e.name == name) return true;
  return false;
}

int LobbyGarage::CanUploadFile(const char *, const char *path) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The last field tells the two GCAN questions apart: 0 asks about uploading, 1 about deleting.
    line = std::string("GCAN\t") + folder + "\t" + currentFolder + "\t" + name + "\t0";
  }
  return Ask({line}, "GCAN");
}

int LobbyGarage::CanDeleteFile(const char *, const char *path) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    line = std::string("GCAN\t") + folder + "\t" + currentFolder + "\t" + name + "\t1";
  }
  return Ask({line}, "GCAN");
}

int LobbyGarage::UploadFile(const char *, const char *description, const char *path) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  std::string bytes;
  // The whole file is read before anything is sent, so a local failure returns without a request.
  const int read = ReadLocal(path, setup.sizeLimit, &bytes);
  if (read != GARAGE_OK) return read;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(std::string("GPUT\t") + folder + "\t" + currentFolder + "\t" + name + "\t" +
                    std::to_string(bytes.size()) + "\t" + LobbyField(description, 255));
  }
  char hex[2 * GARAGE_CHUNK_BYTES + 1];
  // The last piece may be shorter: 1000 bytes become GDATA lines of 480, 480 and 40 bytes, or 960,
  // 960 and 80 hex digits. With GPUT and GEND that makes five lines, sent as one request.
  for (size_t at = 0; at < bytes.size(); at += GARAGE_CHUNK_BYTES) {
    const size_t n = bytes.size() - at < GARAGE_CHUNK_BYTES ? bytes.size() - at : size_t(GARAGE_CHUNK_BYTES);
    ToHex(reinterpret_cast<const uint8_t *>(bytes.data() + at), int(n), hex);
    lines.push_back(std::string("GDATA\t") + hex);
  }
  lines.push_back("GEND");
  return Ask(lines, "GPUT");
}

int LobbyGarage::DownloadFile(const char *path) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  LobbyClient *c;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    c = client;
    line = std::string("GGET\t") + folder + "\t" + currentFolder + "\t" + name;
  }
  std::vector<std::string> answer;
  if (!c || !c->Request({line}, "GGET", &answer)) return GARAGE_NO_CONNECTION;
  const int result = ResultOf(answer);
  // Collected even when the service reports a failure, before the result is judged.
  const std::string hex = c->TakeDownload();
  if (result != GARAGE_OK) return result;
  // Two digits make one byte, so an odd length is refused. With a limit of 1000, 2000 digits pass
  // and 2002 are refused.
  if (hex.empty() || hex.size() % 2 || (setup.sizeLimit > 0 && hex.size() / 2 > size_t(setup.sizeLimit)))
    return GARAGE_INVALID_FILE;
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); i++) {
    uint8_t b;
    // A bad pair ends the download here, before the local file is touched.
    if (!FromHex(hex.substr(2 * i, 2).c_str(), &b, 1)) return GARAGE_INVALID_FILE;
    bytes[i] = char(b);
  }
  char why[256];
  if (!Sys_ReplaceFile(path, bytes.data(), bytes.size(), SYS_REPLACE_SHARED | SYS_REPLACE_STAY_IN_FOLDER, why,
                       sizeof why)) {
    TRACE(1, "The downloaded file was not written: %s", why);
    return GARAGE_UNREADABLE;
  }
  return GARAGE_OK;
}

int LobbyGarage::DeleteRemoteFile(const char *, const char *path) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    line = std::string("GDEL\t") + folder + "\t" + currentFolder + "\t" + name;
  }
  return Ask({line}, "GDEL");
}

int LobbyGarage::Rate(const char *, const char *path, float rating, const char *comment) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  // Rounds to the nearest whole number, 72.5 to 73 and 72.25 to 72, then clamps to the 0 to 100
  // range that HandleLine accepts.
  int value = int(rating + 0.5f);
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    line = std::string("GRATE\t") + folder + "\t" + currentFolder + "\t" + name + "\t" + std::to_string(value) + "\t" +
           LobbyField(comment, 255);
  }
  return Ask({line}, "GRATE");
}

// Shared by adding, updating and removing. Without info the driver and vehicle are empty and the
// lap is "0.000", so the line keeps the same fields; a lap of 83.25 is sent as "83.250".
int LobbyGarage::TimeTrial(const char *what, const char *track, const char *path, const TimeTrialInfo *info) {
  const char *name = GaragePathName(path);
  if (!GarageNameValid(name)) return GARAGE_INVALID_FILE;
  char lap[32];
  SafeFormat(lap, sizeof lap, "%.3f", info ? double(info->lapTime) : 0.0);
  std::string line;
  {
    std::lock_guard<std::mutex> hold(lock);
    line = std::string("GTT\t") + folder + "\t" + currentFolder + "\t" + name + "\t" + what + "\t" +
           LobbyField(track, 63) + "\t" + LobbyField(info ? info->driver : "", 63) + "\t" +
           LobbyField(info ? info->vehicle : "", 63) + "\t" + lap;
  }
  return Ask({line}, "GTT");
}

int LobbyGarage::AddTimeTrialInfo(const char *, const char *track, const char *path, const TimeTrialInfo &info) {
  return TimeTrial("add", track, path, &info);
}
int LobbyGarage::UpdateTimeTrialInfo(const char *, const char *track, const char *path, const TimeTrialInfo &info) {
  return TimeTrial("update", track, path, &info);
}
int LobbyGarage::RemoveTimeTrialInfo(const char *, const char *track, const char *path) {
  return TimeTrial("remove", track, path, nullptr);
}

}  // namespace ktrn
