// An online store of files (car setups, hot-lap ghosts with their time-trial records) on the
// lobby. `CGarageOnline` is the interface; `OfflineGarage` is the store that cannot be reached:
// Connect answers 1, every list is empty, nothing is uploaded, downloaded or deleted. Nothing
// the store would send ever names a local path.
#pragma once
#include <cstddef>

namespace ktrn {

class CINet;

enum { GARAGE_COLUMN_TEXTS = 6 };

// How one garage is set up on the lobby client.
struct GarageSetup {
  void (*listCallback)(void *context, int fileCount) = nullptr;  // the file list arrived
  void (*secondCallback)(void *context) = nullptr;
  void *context = nullptr;
  const char *extension = "";  // ".svm", ".HQL"
  const char *folder = "";     // "setups", "timetrials"
  int sizeLimit = 0;           // bytes
  bool flag = false;
  const char *ratingKey = "";  // "RATE_SETUP", "RATE_TIMETRIAL"
  bool lastFlag = false;
};

class CGarageOnline {
public:
  virtual ~CGarageOnline() {}

  virtual int Connect() = 0;  // 0 connected
  virtual void SetFTPFolder(const char *folder) = 0;
  virtual void SetFolder(const char *folder) = 0;
  virtual void GetCurrentFolder(char *out, size_t size) = 0;
  virtual int GetFolderCount() = 0;
  virtual void GetFolderList() = 0;  // the list comes back through the list callback
  virtual void GetFolderName(int index, char *out, size_t size) = 0;
  virtual int GetFileCount() = 0;
  virtual void GetFileList() = 0;
  virtual void GetFileName(int index, char *out, size_t size) = 0;
  // One row of the file list: the file's name and the six columns, tab-separated.
  virtual void GetFileDetails(int index, char *out, size_t size) = 0;
  virtual int GetContentID(int index) = 0;
  virtual int GetFileRating(int index) = 0;
  virtual bool FileExists(const char *name) = 0;
  virtual bool LocalFileExists(const char *name) = 0;
  virtual bool CanUploadFile(const char *name) = 0;
  virtual bool CanDeleteFile(int index) = 0;
  virtual bool UploadFile(const char *localPath, const char *description) = 0;
  virtual bool DownloadFile(int index) = 0;
  virtual bool DeleteRemoteFile(int index) = 0;
  virtual bool Rate(int index, int rating) = 0;
  virtual bool AddTimeTrialInfo(const char *track, const char *vehicle, float lapTime) = 0;
  virtual bool UpdateTimeTrialInfo(const char *track, const char *vehicle, float lapTime) = 0;
  virtual bool RemoveTimeTrialInfo(const char *track, const char *vehicle) = 0;
};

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

  int Connect() override { return 1; }
  void SetFTPFolder(const char *) override {}
  void SetFolder(const char *) override {}
  void GetCurrentFolder(char *out, size_t size) override { Empty(out, size); }
  int GetFolderCount() override { return 0; }
  void GetFolderList() override {}
  void GetFolderName(int, char *out, size_t size) override { Empty(out, size); }
  int GetFileCount() override { return 0; }
  void GetFileList() override {}
  void GetFileName(int, char *out, size_t size) override { Empty(out, size); }
  void GetFileDetails(int, char *out, size_t size) override { Empty(out, size); }
  int GetContentID(int) override { return 0; }
  int GetFileRating(int) override { return 0; }
  bool FileExists(const char *) override { return false; }
  bool LocalFileExists(const char *) override { return false; }
  bool CanUploadFile(const char *) override { return false; }
  bool CanDeleteFile(int) override { return false; }
  bool UploadFile(const char *, const char *) override { return false; }
  bool DownloadFile(int) override { return false; }
  bool DeleteRemoteFile(int) override { return false; }
  bool Rate(int, int) override { return false; }
  bool AddTimeTrialInfo(const char *, const char *, float) override { return false; }
  bool UpdateTimeTrialInfo(const char *, const char *, float) override { return false; }
  bool RemoveTimeTrialInfo(const char *, const char *) override { return false; }

private:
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
