/*
 * Carries the network interface out on Linux sockets, turning host-order addresses and errno
 * values into the forms callers expect. Sockets are non-blocking, so calls that find nothing to do
 * return -NETERR_WOULDBLOCK, and Wait sleeps in poll on the sockets plus an eventfd that Wake
 * writes to. RecvFrom fetches datagrams in batches and hands them out one per call. That batch
 * serves one socket at a time and poll cannot see it, so a reader calls RecvFrom until
 * -NETERR_WOULDBLOCK before it waits or turns to another socket. The batch and the poll array have
 * separate locks, so receiving does not hold up a waiting thread.
 */
#include "net/netsys_posix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Quillwire {

namespace {

// How long Connect waits for the other end before it gives up.
const int kConnectWaitMs = 3000;

int ErrorFromErrno(int e) {
  switch (e) {
    // An interrupted or unfinished call is reported like an empty one: the caller's answer to each
    // is to try again later.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EINTR: return -NETERR_WOULDBLOCK;
    case EMSGSIZE: return -NETERR_MSGSIZE;
    case ECONNRESET:
    case EPIPE: return -NETERR_CONNRESET;
    case EADDRINUSE: return -NETERR_ADDRINUSE;
    case ENOBUFS:
    case ENOMEM: return -NETERR_NOBUFS;
    case EINVAL: return -NETERR_INVAL;
    case EBADF:
    case ENOTSOCK: return -NETERR_NOTSOCK;
    case ENOTCONN: return -NETERR_NOTCONN;
    case ECONNREFUSED: return -NETERR_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH: return -NETERR_UNREACH;
    case EADDRNOTAVAIL: return -NETERR_ADDRNOTAVAIL;
    case EACCES:
    case EPERM: return -NETERR_ACCESS;
    case ETIMEDOUT: return -NETERR_TIMEDOUT;
    case ESHUTDOWN: return -NETERR_SHUTDOWN;
    case ECONNABORTED: return -NETERR_CONNABORTED;
    case ENETDOWN:
    case ENETRESET: return -NETERR_NETDOWN;
    case EMFILE:
    case ENFILE: return -NETERR_MFILE;
    default: return -NETERR_OTHER;
  }
}

// Must follow the failed call directly, since another library call in between may change errno.
int LastError() { return ErrorFromErrno(errno); }

// Swaps to network byte order: port 8080 is 0x1F90 and is stored as the bytes 1F 90 on any
// machine.
sockaddr_in ToSockaddr(uint32_t ip, uint16_t port) {
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(ip);
  return sa;
}

NetAddr FromSockaddr(const sockaddr_in &sa) { return MakeAddr(ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)); }

// Without TCP_NODELAY small writes could be held back to be joined with later ones. Results are
// ignored, as the stream works without either option.
void SetStreamOptions(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

}  // namespace

PosixNetSys::PosixNetSys()
    : batchSocket(-1), batchCount(0), batchNext(0), batchData(nullptr), wakeFd(-1), pollItems(nullptr), pollCapacity(0) {
  // Non-blocking so that the draining loop in Wait ends once the counter is empty. If this fails,
  // wakeFd stays negative and both Wait and Wake leave it out.
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // One block for the object's whole life, cut into BATCH slots of SLOT_BYTES. When it cannot be
  // had, RecvFrom answers -NETERR_NOBUFS.
  batchData = static_cast<uint8_t *>(malloc(BATCH * SLOT_BYTES));
}

PosixNetSys::~PosixNetSys() {
  if (wakeFd >= 0) close(wakeFd);
  free(pollItems);
  free(batchData);
}

int PosixNetSys::OpenUdp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  const int one = 1;
  // Linux refuses a send to a broadcast address with EACCES unless this is set.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // Room for a burst of bundles between two receive passes.
  const int room = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  return fd;
}

int PosixNetSys::OpenTcp() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  SetStreamOptions(fd);
  return fd;
}

int PosixNetSys::OpenTcpListener() {
  const int fd = OpenTcp();
  if (fd < 0) return fd;
  // A port with a live listener still refuses a second one.
  const int on = 1;
  // Has to be set before Bind, which is where the system consults it.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return fd;
}

int PosixNetSys::Bind(int s, uint32_t ip, uint16_t port) {
  const sockaddr_in sa = ToSockaddr(ip, port);
  return bind(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0 ? 0 : LastError();
}

int PosixNetSys::Listen(int s) { return listen(s, SOMAXCONN) == 0 ? 0 : LastError(); }

int PosixNetSys::Accept(int s, NetAddr *peer) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
  // are asked for again.
  const int fd = accept4(s, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return LastError();
  SetStreamOptions(fd);
  if (peer) *peer = FromSockaddr(sa);
  return fd;
}

int PosixNetSys::Connect(int s, const NetAddr &to) {
  const sockaddr_in sa = ToSockaddr(to.ip, to.port);
  if (connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0) return 0;
  // A non-blocking connect normally stops here with EINPROGRESS; any other error is final.
  if (errno != EINPROGRESS) return LastError();
  pollfd item;
  item.fd = s;
  item.events = POLLOUT;
  item.revents = 0;
  int ready;
  do {
    // A signal starts the full 3000 ms again, so the wait can last longer than that when signals
    // arrive.
    ready = poll(&item, 1, kConnectWaitMs);
  } while (ready < 0 && errno == EINTR);
  // The attempt is not cancelled and the socket stays open; closing it is left to the caller.
  if (ready == 0) return -NETERR_TIMEDOUT;
  if (ready < 0) return LastError();
  int error = 0;
  socklen_t len = sizeof error;
  // Writable means only that the attempt has ended. SO_ERROR tells how: 0 for connected, otherwise
  // an errno value such as ECONNREFUSED, which is not placed in errno itself.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return LastError();
  return error == 0 ? 0 : ErrorFromErrno(error);
}

int PosixNetSys::SendTo(int s, const void *bytes, int length, const NetAddr &to) {
  const sockaddr_in sa = ToSockaddr(to.ip, to.port);
  const ssize_t n = sendto(s, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&sa),
                           sizeof sa);
  return n < 0 ? LastError() : static_cast<int>(n);
}

void PosixNetSys::SendToMany(int s, const NetDatagram *list, int count, int *results) {
  // One system call for up to BATCH datagrams; a datagram the call stops at is sent alone,
  // so that its own error is the one reported.
  int done = 0;
  while (done < count) {
    const int n = count - done < BATCH ? count - done : BATCH;
    mmsghdr headers[BATCH];
    iovec pieces[BATCH];
    sockaddr_in targets[BATCH];
    memset(headers, 0, sizeof(mmsghdr) * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      const NetDatagram &d = list[done + i];
      targets[i] = ToSockaddr(d.to.ip, d.to.port);
      // The structure wants a non-const pointer because receiving shares it; sending only reads
      // the bytes.
      pieces[i].iov_base = const_cast<void *>(d.bytes);
      pieces[i].iov_len = static_cast<size_t>(d.length);
      headers[i].msg_hdr.msg_iov = &pieces[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &targets[i];
      headers[i].msg_hdr.msg_namelen = sizeof targets[i];
    }
    const int sent = sendmmsg(s, headers, static_cast<unsigned>(n), MSG_NOSIGNAL);
    // sendmmsg stops at the first failure and reports the error only when nothing was sent. With
    // five datagrams and a bad third, the first call sends 2, the next fails at once, SendTo
    // records the third's error, and a last call sends the remaining 2.
    if (sent <= 0) {
      results[done] = SendTo(s, list[done].bytes, list[done].length, list[done].to);
      done++;
      continue;
    }
    for (int i = 0; i < sent; i++) results[done + i] = static_cast<int>(headers[i].msg_len);
    done += sent;
  }
}

int PosixNetSys::RecvFrom(int s, void *buffer, int capacity, NetAddr *from) {
  std::lock_guard<std::mutex> hold(batchLock);
  // Asks the system only when the batch is used up or belongs to another socket; otherwise the
  // call costs just a copy.
  if (batchSocket != s || batchNext >= batchCount) {
    batchSocket = s;
    // Emptied before the system call, so a failure leaves no old datagrams behind to be handed
    // out.
    batchCount = batchNext = 0;
    if (!batchData) return -NETERR_NOBUFS;
    mmsghdr headers[BATCH];
    iovec pieces[BATCH];
    sockaddr_in sources[BATCH];
    memset(headers, 0, sizeof headers);
    for (int i = 0; i < BATCH; i++) {
      pieces[i].iov_base = batchData + i * SLOT_BYTES;
      pieces[i].iov_len = SLOT_BYTES;
      headers[i].msg_hdr.msg_iov = &pieces[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &sources[i];
      headers[i].msg_hdr.msg_namelen = sizeof sources[i];
    }
    const int n = recvmmsg(s, headers, BATCH, MSG_DONTWAIT, nullptr);
    if (n < 0) return LastError();
    for (int i = 0; i < n; i++) {
      batchLength[i] = static_cast<int>(headers[i].msg_len);
      // The reported length stops at the slot size, so this flag is the only sign that a datagram
      // was longer.
      batchCut[i] = (headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
      batchFrom[i] = FromSockaddr(sources[i]);
    }
    batchCount = n;
    if (n == 0) return -NETERR_WOULDBLOCK;
  }
  // Taken before the size check, so a datagram refused as too long is gone and the next call moves
  // on.
  const int i = batchNext++;
  if (from) *from = batchFrom[i];
  // A datagram longer than the slot or the caller's buffer is refused whole, never cut.
  if (batchCut[i] || batchLength[i] > capacity) return -NETERR_MSGSIZE;
  memcpy(buffer, batchData + i * SLOT_BYTES, static_cast<size_t>(batchLength[i]));
  return batchLength[i];
}

int PosixNetSys::Send(int s, const void *bytes, int length) {
  // Without MSG_NOSIGNAL, writing to a stream the other end has closed would raise SIGPIPE, which
  // ends the process by default. With it the call fails with EPIPE, reported as -NETERR_CONNRESET.
  // The count may be less than length.
  const ssize_t n = send(s, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
  return n < 0 ? LastError() : static_cast<int>(n);
}

int PosixNetSys::Recv(int s, void *buffer, int capacity) {
  const ssize_t n = recv(s, buffer, static_cast<size_t>(capacity), 0);
  return n < 0 ? LastError() : static_cast<int>(n);
}

int PosixNetSys::LocalAddress(int s, NetAddr *address) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return LastError();
  *address = FromSockaddr(sa);
  return 0;
}

int PosixNetSys::PeerAddress(int s, NetAddr *address) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (getpeername(s, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return LastError();
  *address = FromSockaddr(sa);
  return 0;
}

int PosixNetSys::Close(int s, bool graceful) {
  if (s < 0) return -1;
  {
    std::lock_guard<std::mutex> hold(batchLock);
    // Without this, a new socket given the same number could receive datagrams fetched for the
    // closed one.
    if (batchSocket == s) batchSocket = -1;  // the number may come back for another socket
  }
  // Closing a TCP socket with unread bytes makes Linux send a reset, which can destroy data still
  // on its way to the other end. So the end of the stream is sent first and the waiting bytes are
  // read away. The socket does not block, so the loop takes what is there and does not wait for
  // the peer.
  if (graceful && shutdown(s, SHUT_WR) == 0) {
    char scrap[256];
    while (recv(s, scrap, sizeof scrap, 0) > 0) {
    }
  }
  return close(s) == 0 ? 0 : LastError();
}

bool PosixNetSys::Readable(int s) {
  pollfd item;
  item.fd = s;
  item.events = POLLIN;
  item.revents = 0;
  // Errors and hang-ups count as readable because the next read returns at once and reports them.
  return poll(&item, 1, 0) > 0 && (item.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

void PosixNetSys::ReadableNow(const NetWaitItem *items, int count, bool *ready) {
  pollfd local[64];
  // Up to 64 sockets fit on the stack, which spares the usual look an allocation.
  pollfd *list = count <= 64 ? local : static_cast<pollfd *>(malloc(sizeof(pollfd) * static_cast<size_t>(count)));
  if (!list) {
    // Answering true costs at most a read that returns -NETERR_WOULDBLOCK; answering false could
    // leave waiting data unread.
    for (int i = 0; i < count; i++) ready[i] = true;  // the reads find out for themselves
    return;
  }
  for (int i = 0; i < count; i++) {
    list[i].fd = items[i].socket;
    list[i].events = POLLIN;
    list[i].revents = 0;
  }
  const int n = poll(list, static_cast<nfds_t>(count), 0);
  for (int i = 0; i < count; i++) ready[i] = n > 0 && (list[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  if (list != local) free(list);
}

void PosixNetSys::Wait(const NetWaitItem *items, int count, int timeoutMs) {
  // Protects the shared poll array for the whole wait, so a second waiter queues behind the first.
  // Wake must not take this lock, or it would block until the wait it should end was over.
  std::lock_guard<std::mutex> hold(waitLock);
  // One extra entry for the eventfd: 3 sockets need 4. The array grows to the largest count seen
  // and is kept between calls.
  const int needed = count + 1;
  if (needed > pollCapacity) {
    pollfd *grown = static_cast<pollfd *>(realloc(pollItems, sizeof(pollfd) * static_cast<size_t>(needed)));
    if (!grown) {
      Sleep(timeoutMs);
      return;
    }
    pollItems = grown;
    pollCapacity = needed;
  }
  int used = 0;
  if (wakeFd >= 0) {
    // The eventfd goes first so that it can be found at index 0 after the poll, whatever the
    // number of sockets.
    pollItems[used].fd = wakeFd;
    pollItems[used].events = POLLIN;
    pollItems[used].revents = 0;
    used++;
  }
  for (int i = 0; i < count; i++) {
    pollItems[used].fd = items[i].socket;
    pollItems[used].events = static_cast<short>(POLLIN | (items[i].write ? POLLOUT : 0));
    // Cleared because a poll that fails, for example on a signal, may leave the field as it was,
    // and the eventfd's is read afterwards.
    pollItems[used].revents = 0;
    used++;
  }
  poll(pollItems, static_cast<nfds_t>(used), timeoutMs);
  if (wakeFd >= 0 && (pollItems[0].revents & POLLIN)) {
    uint64_t drained;
    // One read takes the whole counter and sets it to 0, so several Wakes end a single Wait. The
    // next read finds nothing and ends the loop.
    while (read(wakeFd, &drained, sizeof drained) > 0) {
    }
  }
}

void PosixNetSys::Wake() {
  if (wakeFd < 0) return;
  const uint64_t one = 1;
  // The counter keeps its value until a Wait drains it, so a Wake that comes before the Wait is
  // not lost.
  ssize_t written = write(wakeFd, &one, sizeof one);
  (void)written;  // a full counter already means "wake"
}

double PosixNetSys::Now() {
  timespec ts;
  // Not tied to the calendar, so only differences between two readings mean anything. 12 s and
  // 500000000 ns give 12.5.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PosixNetSys::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec ts;
  ts.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a full second or
  // more.
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool PosixNetSys::MarkerPath(char *path, int size) {
  const char suffix[] = ".NODEID";
  if (size <= static_cast<int>(sizeof suffix)) return false;
  // Room for the suffix and its ending zero, 8 bytes together, is held back from the link text.
  const ssize_t n = readlink("/proc/self/exe", path, static_cast<size_t>(size) - sizeof suffix);
  // readlink cuts a long path without an error, so a result that fills the space is taken as cut.
  // With the caller's 4104 bytes the limit is 4096, and 4095 is the longest path accepted.
  if (n <= 0 || n >= static_cast<ssize_t>(static_cast<size_t>(size) - sizeof suffix)) return false;
  // The copy includes the suffix's zero, which ends the string; readlink writes none.
  memcpy(path + n, suffix, sizeof suffix);
  return true;
}

bool PosixNetSys::MarkerFileExists() {
  char path[4096 + 8];
  if (!MarkerPath(path, sizeof path)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int PosixNetSys::BroadcastAddresses(uint32_t *out, int max) {
  struct ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (struct ifaddrs *i = list; i && count < max; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) ||
        !(i->ifa_flags & IFF_UP) || !i->ifa_broadaddr)
      continue;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr);
    bool seen = false;
    // The list has an entry per address, so two addresses in one subnet give the same broadcast
    // address, and a caller would send twice to it.
    for (int k = 0; k < count; k++) seen = seen || out[k] == ip;
    if (!seen && ip != 0) out[count++] = ip;
  }
  freeifaddrs(list);
  return count;
}

bool PosixNetSys::Resolve(const char *host, uint32_t *ip) {
  // Dotted text is settled first, without a lookup; a name may block the calling thread while the
  // resolver asks its servers.
  if (ParseDottedIp(host, ip)) return true;
  if (!host || !*host) return false;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from repeating each address for every type. Only the
  // first result is used.
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *ip = ntohl(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

}  // namespace Quillwire
