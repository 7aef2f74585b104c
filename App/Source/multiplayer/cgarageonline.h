// An online store of files (car setups, hot-lap ghosts with their time-trial records) on the
// lobby. `CGarageOnline` is the interface; `OfflineGarage` is the store that cannot be reached:
// Connect answers 1, every list is empty, nothing is uploaded, downloaded or deleted. The
// store's lists arrive later than the calls that ask for them: a caller notices a new list by
// its content id. Every file has an owner, the account that uploaded it first; only the owner
// may overwrite or delete it.
#pragma once
#include <cstddef>

namespace ktrn {

class CINet;

enum { GARAGE_COLUMN_TEXTS = 6 };

// Results of the store's calls (0 is success).
enum GarageResult {
  GARAGE_OK = 0,
  GARAGE_NO_CONNECTION = 1,
  GARAGE_TOO_LARGE = 11,
  GARAGE_INVALID_FILE = 12,
  GARAGE_UNREADABLE = 13,
  GARAGE_NOT_OWNER = 14,        // another account owns the file: no overwrite
  GARAGE_FAILED = 15,           // anything else the store refused
  GARAGE_NOT_OWNER_DELETE = 23,  // another account owns the file: no delete
};

// How one garage is set up on the lobby client.
struct GarageSetup {
  void (*listCallback)(void *context, int fileCount) = nullptr;  // the file list arrived
  void (*secondCallback)(void *context) = nullptr;               // a file's details arrived
  void *context = nullptr;
  const char *extension = "";  // ".svm", ".HQL"
  const char *folder = "";     // "setups", "timetrials"
  int sizeLimit = 0;           // bytes
  bool flag = false;
  const char *ratingKey = "";  // "RATE_SETUP", "RATE_TIMETRIAL"
  bool lastFlag = false;
};

// The lap a time-trial file holds, as the store keeps it beside the file.
struct TimeTrialInfo {
  const char *driver = "";
  const char *vehicle = "";
  float lapTime = 0.0f;
};

class CGarageOnline {
public:
  virtual ~CGarageOnline() {}

  virtual int Connect() = 0;  // 0 connected (the lobby log-in is up)
  // The folder a time-trial store lists its files in (the hot-lap folder's own name).
  virtual void SetFTPFolder(const char *folder) = 0;
  virtual bool SetFolder(const char *folder, int flag) = 0;  // true when it is a folder of the store
  virtual void GetCurrentFolder(char *out, size_t size) = 0;
  virtual int GetFolderCount() = 0;
  virtual void GetFolderList() = 0;  // asks; the folders arrive later
  virtual void GetFolderName(int index, char *out, size_t size) = 0;  // 1-based; "" outside
  virtual int GetFileCount() = 0;
  // Asks for the files of the current folder; a name limits the list to files whose name
  // begins with it and to laps whose time-trial record names that track. The list arrives
  // later with a new content id.
  virtual void GetFileList(const char *name) = 0;
  virtual void GetFileName(int index, char *out, size_t size) = 0;  // 1-based, with extension
  // Asks for the details of the file a path names; the lines arrive through the second
  // callback and are read by line index.
  virtual void GetFileDetails(const char *path) = 0;
  virtual void GetFileDetails(int line, char *out, size_t size) = 0;
  virtual int GetFileDetailsCount() = 0;
  virtual int GetDetailsID() = 0;  // changes with every set of details that arrives
  virtual int GetContentID() = 0;  // changes with every list that arrives
  virtual int GetFileRating(int index) = 0;  // 1-based; 0..100
  // The store's knowledge of the file a path names (its file name in the current folder).
  virtual bool FileExists(const char *path) = 0;
  virtual bool LocalFileExists(const char *path) = 0;
  // GarageResult: may that user upload over / delete the file a path names?
  virtual int CanUploadFile(const char *user, const char *path) = 0;
  virtual int CanDeleteFile(const char *user, const char *path) = 0;
  // Uploads the local file at path into the current folder under its file name.
  virtual int UploadFile(const char *user, const char *description, const char *path) = 0;
  // Writes the store's file of that file name to path.
  virtual int DownloadFile(const char *path) = 0;
  virtual int DeleteRemoteFile(const char *user, const char *path) = 0;
  virtual int Rate(const char *user, const char *path, float rating, const char *comment) = 0;
  virtual int AddTimeTrialInfo(const char *user, const char *track, const char *path,
                               const TimeTrialInfo &info) = 0;
  virtual int UpdateTimeTrialInfo(const char *user, const char *track, const char *path,
                                  const TimeTrialInfo &info) = 0;
  virtual int RemoveTimeTrialInfo(const char *user, const char *track, const char *path) = 0;
};

// The file name part of a path (after its last '\\' or '/').
const char *GaragePathName(const char *path);

class OfflineGarage : public CGarageOnline {
public:
  // The six column texts ("Owner", "Rating", "Cast", "Not Rated", "Description", "Rated By",
  // translated) are copied; lobby may be null.
  OfflineGarage(CINet *lobby, const GarageSetup &setup,
                const char *const columns[GARAGE_COLUMN_TEXTS]);

  CINet *GetLobby() const { return lobby; }
  const char *GetColumnText(int index) const;  // "" out of range
  const char *GetExtension() const { return extension; }
  const char *GetFolder() const { return folder; }
  int GetSizeLimit() const { return setup.sizeLimit; }
  const char *GetRatingKey() const { return ratingKey; }
  const GarageSetup &GetSetup() const { return setup; }

  int Connect() override { return GARAGE_NO_CONNECTION; }
  void SetFTPFolder(const char *) override {}
  bool SetFolder(const char *, int) override { return false; }
  void GetCurrentFolder(char *out, size_t size) override { Empty(out, size); }
  int GetFolderCount() override { return 0; }
  void GetFolderList() override {}
  void GetFolderName(int, char *out, size_t size) override { Empty(out, size); }
  int GetFileCount() override { return 0; }
  void GetFileList(const char *) override {}
  void GetFileName(int, char *out, size_t size) override { Empty(out, size); }
  void GetFileDetails(const char *) override {}
  void GetFileDetails(int, char *out, size_t size) override { Empty(out, size); }
  int GetFileDetailsCount() override { return 0; }
  int GetDetailsID() override { return 0; }
  int GetContentID() override { return 0; }
  int GetFileRating(int) override { return 0; }
  bool FileExists(const char *) override { return false; }
  bool LocalFileExists(const char *path) override;
  int CanUploadFile(const char *, const char *) override { return GARAGE_NO_CONNECTION; }
  int CanDeleteFile(const char *, const char *) override { return GARAGE_NO_CONNECTION; }
  int UploadFile(const char *, const char *, const char *) override { return GARAGE_NO_CONNECTION; }
  int DownloadFile(const char *) override { return GARAGE_NO_CONNECTION; }
  int DeleteRemoteFile(const char *, const char *) override { return GARAGE_NO_CONNECTION; }
  int Rate(const char *, const char *, float, const char *) override { return GARAGE_NO_CONNECTION; }
  int AddTimeTrialInfo(const char *, const char *, const char *, const TimeTrialInfo &) override {
    return GARAGE_NO_CONNECTION;
  }
  int UpdateTimeTrialInfo(const char *, const char *, const char *, const TimeTrialInfo &) override {
    return GARAGE_NO_CONNECTION;
  }
  int RemoveTimeTrialInfo(const char *, const char *, const char *) override { return GARAGE_NO_CONNECTION; }

protected:
  static void Empty(char *out, size_t size) {
    if (out && size) out[0] = '\0';
  }

  CINet *lobby;
  GarageSetup setup;  // its texts point at the copies below
  char columns[GARAGE_COLUMN_TEXTS][64];
  char extension[16];
  char folder[64];
  char ratingKey[32];
};

}  // namespace ktrn
