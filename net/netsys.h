// The transport's whole view of the operating system: sockets, the I/O loop's wait and wake-up,
// the clock, sleeps and the node-id marker file. The machine's version is PosixNetSys
// (netsys_posix.h); MemNet (netsys_memory.h) is an in-memory network for tests and fuzzers,
// with a clock that only moves when told to. Nothing above this interface includes an OS
// header.
#pragma once
#include <cstdint>

namespace Quillwire {

// An IPv4 address and port, both in host order: 127.0.0.1 is 0x7F000001.
struct NetAddr {
  uint32_t ip;
  uint16_t port;
};

inline NetAddr MakeAddr(uint32_t ip, uint16_t port) {
  NetAddr a;
  a.ip = ip;
  a.port = port;
  return a;
}
inline bool SameAddr(const NetAddr &a, const NetAddr &b) { return a.ip == b.ip && a.port == b.port; }

const uint32_t NET_LOOPBACK = 0x7F000001u;
const uint32_t NET_BROADCAST = 0xFFFFFFFFu;

// Why a socket call failed. Socket calls return a count or a socket (>= 0) on success and the
// negated error on failure.
enum NetError {
  NETERR_NONE = 0,
  NETERR_WOULDBLOCK = 1,    // nothing to read now, or no room to send now
  NETERR_MSGSIZE = 2,       // a datagram longer than the buffer (it is lost)
  NETERR_CONNRESET = 3,
  NETERR_ADDRINUSE = 4,
  NETERR_NOBUFS = 5,
  NETERR_INVAL = 6,
  NETERR_NOTSOCK = 7,
  NETERR_NOTCONN = 8,
  NETERR_REFUSED = 9,
  NETERR_UNREACH = 10,
  NETERR_ADDRNOTAVAIL = 11,
  NETERR_ACCESS = 12,
  NETERR_TIMEDOUT = 13,
  NETERR_SHUTDOWN = 14,
  NETERR_CONNABORTED = 15,
  NETERR_NETDOWN = 16,
  NETERR_MFILE = 17,
  NETERR_OTHER = 18,
};

// "a.b.c.d" (each part 0..255, nothing else) into an address; false otherwise.
bool ParseDottedIp(const char *text, uint32_t *ip);

// One sentence on the error (a positive NetError, or its negation).
const char *NetErrorText(int error);

// "a.b.c.d" into a buffer of at least 16 bytes.
void FormatIp(uint32_t ip, char *text, int size);

// One datagram of a batch: its bytes and where it goes.
struct NetDatagram {
  const void *bytes;
  int length;
  NetAddr to;
};

// A socket the I/O loop waits on: for reading always, for writing when asked.
struct NetWaitItem {
  int socket;
  bool write;
};

class NetSys {
public:
  virtual ~NetSys() {}

  // A non-blocking UDP socket that may broadcast.
  virtual int OpenUdp() = 0;
  // A non-blocking TCP socket with small writes sent at once and keep-alive probes on.
  virtual int OpenTcp() = 0;
  // A stream socket for a service's listener: started again on its port, it takes the port while
  // the last run's connections linger in TIME_WAIT. Only for a fixed service port: a node that
  // searches a port range would share a port with another process's unlistened socket.
  virtual int OpenTcpListener() { return OpenTcp(); }
  virtual int Bind(int socket, uint32_t ip, uint16_t port) = 0;
  virtual int Listen(int socket) = 0;
  // A waiting connection as a new socket (set up as OpenTcp's), -NETERR_WOULDBLOCK when none.
  virtual int Accept(int socket, NetAddr *peer) = 0;
  // Connects and waits (a bounded time) until the connection is made or refused.
  virtual int Connect(int socket, const NetAddr &to) = 0;
  virtual int SendTo(int socket, const void *bytes, int length, const NetAddr &to) = 0;
  // Several datagrams; results[i] as SendTo would answer for list[i]. Sends them one by one
  // unless the layer can do better.
  virtual void SendToMany(int socket, const NetDatagram *list, int count, int *results);
  // One datagram; -NETERR_MSGSIZE (and the datagram gone) when it is longer than capacity.
  virtual int RecvFrom(int socket, void *buffer, int capacity, NetAddr *from) = 0;
  virtual int Send(int socket, const void *bytes, int length) = 0;
  // 0 when the other end has closed the stream.
  virtual int Recv(int socket, void *buffer, int capacity) = 0;
  virtual int LocalAddress(int socket, NetAddr *address) = 0;
  virtual int PeerAddress(int socket, NetAddr *address) = 0;
  // A graceful close first says the stream is finished and reads what is left.
  virtual int Close(int socket, bool graceful) = 0;
  // Whether a read (or an accept) would find something now.
  virtual bool Readable(int socket) = 0;
  // The same for many sockets in one look: ready[i] for items[i] (their write flags ignored).
  virtual void ReadableNow(const NetWaitItem *items, int count, bool *ready) = 0;

  // Waits until one of the sockets is ready, Wake is called or timeoutMs pass.
  virtual void Wait(const NetWaitItem *items, int count, int timeoutMs) = 0;
  // Ends the current or the next Wait at once; any thread may call it.
  virtual void Wake() = 0;

  // Seconds on a clock that never goes back.
  virtual double Now() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // Whether the program's own path with ".NODEID" appended can be opened for reading.
  virtual bool MarkerFileExists() = 0;

  // The broadcast addresses of the machine's IPv4 interfaces that have one, at most max of
  // them; their count. None unless the layer knows its interfaces.
  virtual int BroadcastAddresses(uint32_t *out, int max);
  // A host name or a dotted address as an IPv4 address; false when it names none. Only
  // dotted addresses unless the layer can look names up.
  virtual bool Resolve(const char *host, uint32_t *ip);
};

}  // namespace Quillwire
