// A file store of the lobby service, reached through the lobby client's connection: the
// folders and files of one kind ("setups", "timetrials"), each file with its owner, rating
// and description. Lists arrive on the client's reader thread; the calls that change the
// store wait for the service's answer.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "multiplayer/cgarageonline.h"

namespace ktrn {

class LobbyClient;

enum { GARAGE_CHUNK_BYTES = 480 };  // bytes of a file in one GDATA line

struct GarageFileEntry {
  std::string name, owner, description;
  int rating = 0;
};

// A name the store may hold: not empty, at most 127 characters, no path separator, no
// ".." , no drive prefix, no tab or control character.
bool GarageNameValid(const char *name);

class LobbyGarage : public OfflineGarage {
public:
  LobbyGarage(LobbyClient *client, const GarageSetup &setup, const char *const columns[GARAGE_COLUMN_TEXTS]);
  ~LobbyGarage() override;

  // The client went first: every call answers as offline from now on.
  void Orphan();
  // A line of this store's kind from the reader thread.
  void HandleLine(char **fields, int count);

  int Connect() override;
  void SetFTPFolder(const char *folder) override;
  bool SetFolder(const char *folder, int flag) override;
  void GetCurrentFolder(char *out, size_t size) override;
  int GetFolderCount() override;
  void GetFolderList() override;
  void GetFolderName(int index, char *out, size_t size) override;
  int GetFileCount() override;
  void GetFileList(const char *name) override;
  void GetFileName(int index, char *out, size_t size) override;
  void GetFileDetails(const char *path) override;
  void GetFileDetails(int line, char *out, size_t size) override;
  int GetFileDetailsCount() override;
  int GetDetailsID() override;
  int GetContentID() override;
  int GetFileRating(int index) override;
  bool FileExists(const char *path) override;
  int CanUploadFile(const char *user, const char *path) override;
  int CanDeleteFile(const char *user, const char *path) override;
  int UploadFile(const char *user, const char *description, const char *path) override;
  int DownloadFile(const char *path) override;
  int DeleteRemoteFile(const char *user, const char *path) override;
  int Rate(const char *user, const char *path, float rating, const char *comment) override;
  int AddTimeTrialInfo(const char *user, const char *track, const char *path, const TimeTrialInfo &info) override;
  int UpdateTimeTrialInfo(const char *user, const char *track, const char *path, const TimeTrialInfo &info) override;
  int RemoveTimeTrialInfo(const char *user, const char *track, const char *path) override;

private:
  int Ask(const std::vector<std::string> &lines, const char *verb);
  int TimeTrial(const char *what, const char *track, const char *path, const TimeTrialInfo *info);

  std::mutex lock;
  LobbyClient *client;  // null once orphaned
  std::string currentFolder;
  std::vector<std::string> folders, pendingFolders;
  std::vector<GarageFileEntry> files, pendingFiles;
  std::vector<std::string> details;
  int contentId;
  int detailsId;
};

}  // namespace ktrn
