// The host side of the server browser: while this node hosts, a socket of its own in the
// "Host Port Start" range answers the browser queries of other players with the session's
// entry. Its socket opens at each Init of a hosting node and closes at Post (unless the session
// moves on to the next track) and at Exit.
#pragma once

namespace ktrn {

class CNet;
class NetComm;

class ServerAnnouncer {
public:
  CNet *net;  // owned; null when it could not be made
  bool open;
  bool announce;
  int clientPort;
  int hostPort;
  int clientPort2;

  explicit ServerAnnouncer(NetComm *owner);
  ~ServerAnnouncer();
  ServerAnnouncer(const ServerAnnouncer &) = delete;
  ServerAnnouncer &operator=(const ServerAnnouncer &) = delete;

  void Reset();         // the ports from the settings; closed
  void Open();          // on a hosting node
  void CloseForPost();  // kept over a change of track
  void Close();
  void Destroy();
  void Poll();          // answers the queries that have arrived

private:
  NetComm *owner;
};

}  // namespace ktrn
