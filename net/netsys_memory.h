// An in-memory network for tests and fuzzers: every endpoint (MemNetSys) made from one MemNet
// lives on 127.0.0.1 of the same network, datagrams and stream bytes move between them
// without an operating system, the clock moves only when Advance is called, and everything
// sent can be captured. Faults (failing sends, full streams) are switched on by hand.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "net/netsys.h"

namespace Quillwire {

class MemNetSys;

class MemNet {
public:
  struct Packet {
    NetAddr from;
    NetAddr to;
    bool stream;
    std::string bytes;
  };

  MemNet();
  ~MemNet();
  MemNet(const MemNet &) = delete;
  MemNet &operator=(const MemNet &) = delete;

  // A new endpoint; the caller owns it and deletes it before the network.
  MemNetSys *NewEndpoint();

  double Now();
  void Advance(double seconds);
  void SetMarker(bool present);
  // Keeps a copy of every datagram and stream write from now on.
  void SetCapture(bool on);
  std::vector<Packet> Captured();
  void ClearCaptured();
  // Datagrams sent to the address fail with the error (0: no fault).
  void FailSendsTo(const NetAddr &to, int error);
  int SendToAttempts(const NetAddr &to);
  // Bytes a stream's receiving end holds before its sender is told to wait.
  void SetStreamRoom(int bytes);
  // Puts a datagram on the wire as if sent from any address.
  void InjectDatagram(const NetAddr &from, const NetAddr &to, const void *bytes, int length);
  // Appends bytes to the receiving end of the connection from `from` to `to` (TCP addresses).
  bool InjectStream(const NetAddr &from, const NetAddr &to, const void *bytes, int length);
  // Closes the connection from `from` to `to` as the far end would.
  bool CloseStream(const NetAddr &from, const NetAddr &to);

private:
  friend class MemNetSys;
  struct Socket {
    bool tcp;
    bool open;
    bool bound;
    bool listening;
    NetAddr local;
    NetAddr remote;
    int peer;          // the other end of a connection, -1 none
    bool peerClosed;   // the other end is gone: reads end after what is held
    // Lists rather than deques: a deque allocates its first block when made, and every socket
    // of a test network would pay for two of them.
    std::list<std::pair<NetAddr, std::string>> datagrams;
    std::list<int> accepts;
    std::string inbound;
    MemNetSys *owner;
  };

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Socket> sockets;
  double clock;
  bool marker;
  bool capture;
  std::vector<Packet> captured;
  std::vector<std::pair<NetAddr, int>> faults;
  std::vector<std::pair<NetAddr, int>> attempts;
  int streamRoom;
  uint16_t nextEphemeral;

  int NewSocket(MemNetSys *owner, bool tcp);  // under lock
  Socket *Get(int id);                        // under lock; null when closed or unknown
  bool PortTaken(bool tcp, uint16_t port);    // under lock
  void AutoBind(Socket *s);                   // under lock
  void Deliver(const NetAddr &from, const NetAddr &to, const void *bytes, int length);  // under lock
  int FindStreamSocket(const NetAddr &local, const NetAddr &remote);                     // under lock
};

class MemNetSys : public NetSys {
public:
  explicit MemNetSys(MemNet *net);
  ~MemNetSys() override;

  int OpenUdp() override;
  int OpenTcp() override;
  int Bind(int socket, uint32_t ip, uint16_t port) override;
  int Listen(int socket) override;
  int Accept(int socket, NetAddr *peer) override;
  // The in-memory network's one broadcast address (every endpoint hears it).
  int BroadcastAddresses(uint32_t *out, int max) override;
  int Connect(int socket, const NetAddr &to) override;
  int SendTo(int socket, const void *bytes, int length, const NetAddr &to) override;
  int RecvFrom(int socket, void *buffer, int capacity, NetAddr *from) override;
  int Send(int socket, const void *bytes, int length) override;
  int Recv(int socket, void *buffer, int capacity) override;
  int LocalAddress(int socket, NetAddr *address) override;
  int PeerAddress(int socket, NetAddr *address) override;
  int Close(int socket, bool graceful) override;
  bool Readable(int socket) override;
  void ReadableNow(const NetWaitItem *items, int count, bool *ready) override;
  void Wait(const NetWaitItem *items, int count, int timeoutMs) override;
  void Wake() override;
  double Now() override;
  void Sleep(int milliseconds) override;
  bool MarkerFileExists() override;

  int openSockets;  // sockets of this endpoint not closed yet

private:
  MemNet *net;
  bool woken;  // under the network's lock
  bool ReadableLocked(int socket);
};

}  // namespace Quillwire
