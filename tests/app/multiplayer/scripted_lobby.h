// A lobby client double for tests: every call is written down with its arguments, results come
// from a table (in order per call, then the offline answer), and a call may set off lobby
// callbacks as the service would.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/str.h"
#include "multiplayer/cinet.h"

namespace lobbytest {

class ScriptedLobby : public ktrn::OfflineINet {
public:
  std::map<std::string, std::vector<int>> results;  // per call name, taken in order
  std::vector<std::string> calls;                    // "Name arg arg"
  std::vector<std::string> rooms;                    // RoomExists answers true for these
  bool loggedIn = false;
  std::string publicId;
  // Called after each call is written down, with its name: may call the callbacks.
  std::function<void(const std::string &call, const ktrn::LobbyCallbacks &callbacks)> onCall;

  explicit ScriptedLobby(const ktrn::LobbyCallbacks &cb) : OfflineINet("scripted", cb, nullptr) {}

  const ktrn::LobbyCallbacks &Callbacks() const { return callbacks; }

  int Login(const char *user, const char *, int, int, int, int, int, const char *) override {
    const int r = Take("Login", std::string("Login ") + user, 1);
    loggedIn = loggedIn || r == 0;
    return r;
  }
  int ReLogin(const char *user, const char *, bool) override {
    const int r = Take("ReLogin", std::string("ReLogin ") + user, 1);
    loggedIn = r == 0;
    return r;
  }
  int Register(const char *user, const char *) override { return Take("Register", std::string("Register ") + user, 1); }
  void Logout() override {
    loggedIn = false;
    Take("Logout", "Logout", 0);
  }
  bool IsLoggedIn() override { return loggedIn; }
  void GetPublicId(char *out, size_t size) override {
    if (out && size) ::SafeCopy(out, loggedIn ? publicId.c_str() : "", size - 1);
  }
  bool RoomExists(const char *name) override {
    Take("RoomExists", std::string("RoomExists ") + name, 0);
    for (const std::string &r : rooms)
      if (::CompareNoCase(r.c_str(), name) == 0) return true;
    return false;
  }
  int CreateRoom(const ktrn::LobbyRoomValues &v) override {
    return Take("CreateRoom", std::string("CreateRoom ") + v.name + " " + v.venue, 1);
  }
  void NextTrack(const char *venue) override { Take("NextTrack", std::string("NextTrack ") + venue, 0); }
  void NextSession(int kind) override { Take("NextSession", "NextSession " + std::to_string(kind), 0); }
  void LeaveRoom(const char *name) override { Take("LeaveRoom", std::string("LeaveRoom ") + name, 0); }

private:
  int Take(const std::string &name, const std::string &call, int fallback) {
    calls.push_back(call);
    int result = fallback;
    auto i = results.find(name);
    if (i != results.end() && !i->second.empty()) {
      result = i->second.front();
      i->second.erase(i->second.begin());
    }
    if (onCall) onCall(name, callbacks);
    return result;
  }
};

}  // namespace lobbytest
