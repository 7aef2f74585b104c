// The transport's operating-system layer on Linux: non-blocking BSD sockets, poll, an eventfd
// to wake the I/O loop, the monotonic clock and the marker file beside the running program.
// Every operating-system call of the transport is in this file pair.
#pragma once
#include <mutex>

#include "net/netsys.h"

struct pollfd;

namespace Quillwire {

class PosixNetSys : public NetSys {
public:
  PosixNetSys();
  ~PosixNetSys() override;
  PosixNetSys(const PosixNetSys &) = delete;
  PosixNetSys &operator=(const PosixNetSys &) = delete;

  int OpenUdp() override;
  int OpenTcp() override;
  int OpenTcpListener() override;
  int Bind(int socket, uint32_t ip, uint16_t port) override;
  int Listen(int socket) override;
  int Accept(int socket, NetAddr *peer) override;
  int BroadcastAddresses(uint32_t *out, int max) override;
  bool Resolve(const char *host, uint32_t *ip) override;
  int Connect(int socket, const NetAddr &to) override;
  int SendTo(int socket, const void *bytes, int length, const NetAddr &to) override;
  void SendToMany(int socket, const NetDatagram *list, int count, int *results) override;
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

  // The marker file's path: the running program's path with ".NODEID" appended. False when
  // the program's path cannot be read or does not fit.
  static bool MarkerPath(char *path, int size);

private:
  enum { BATCH = 32, SLOT_BYTES = 2048 };
  // Datagrams come in batches of up to 32 per system call and are handed out one by one.
  std::mutex batchLock;
  int batchSocket;
  int batchCount, batchNext;
  uint8_t *batchData;  // BATCH slots of SLOT_BYTES
  int batchLength[BATCH];
  bool batchCut[BATCH];
  NetAddr batchFrom[BATCH];

  int wakeFd;  // eventfd; -1 when it could not be made (the wait then only times out)
  std::mutex waitLock;  // the poll array below
  ::pollfd *pollItems;
  int pollCapacity;
};

}  // namespace Quillwire
