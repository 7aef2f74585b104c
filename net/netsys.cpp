/*
 * Holds the parts of the network layer that need no operating system: error sentences, conversion
 * between dotted IPv4 text and host-order numbers, and fallbacks for the virtual calls a layer
 * need not override. The fallbacks lean on the rest: batch sending loops over the virtual SendTo,
 * and name lookup accepts just what ParseDottedIp accepts.
 */
#include "net/netsys.h"

#include "engine/str.h"

namespace Quillwire {

const char *NetErrorText(int error) {
  // Socket calls return errors negated, so -4 and 4 both give the NETERR_ADDRINUSE sentence.
  // NETERR_OTHER has no case of its own and takes the default.
  if (error < 0) error = -error;
  switch (error) {
    case NETERR_NONE: return "No error.";
    case NETERR_WOULDBLOCK: return "The operation would have to wait; try again later.";
    case NETERR_MSGSIZE: return "The message was longer than the buffer that was to hold it.";
    case NETERR_CONNRESET: return "The connection was reset by the other end.";
    case NETERR_ADDRINUSE: return "The address and port are already in use.";
    case NETERR_NOBUFS: return "No buffer space is available for the operation.";
    case NETERR_INVAL: return "An argument was invalid, or the socket is already bound.";
    case NETERR_NOTSOCK: return "The descriptor is not a socket.";
    case NETERR_NOTCONN: return "The socket is not connected.";
    case NETERR_REFUSED: return "The other end refused the connection.";
    case NETERR_UNREACH: return "The network or host cannot be reached.";
    case NETERR_ADDRNOTAVAIL: return "The address is not available on this machine.";
    case NETERR_ACCESS: return "Permission to use the address was denied.";
    case NETERR_TIMEDOUT: return "The other end did not answer in time.";
    case NETERR_SHUTDOWN: return "The socket has been shut down for sending.";
    case NETERR_CONNABORTED: return "The connection was aborted on this machine.";
    case NETERR_NETDOWN: return "The network is down.";
    case NETERR_MFILE: return "No more socket descriptors are available.";
    default: return "The system returned an unknown error.";
  }
}

void NetSys::SendToMany(int socket, const NetDatagram *list, int count, int *results) {
  // A failed datagram does not stop the batch; its negated error lands in its own slot and the
  // next one is still tried.
  for (int i = 0; i < count; i++) results[i] = SendTo(socket, list[i].bytes, list[i].length, list[i].to);
}

int NetSys::BroadcastAddresses(uint32_t *, int) { return 0; }

bool NetSys::Resolve(const char *host, uint32_t *ip) { return ParseDottedIp(host, ip); }

bool ParseDottedIp(const char *text, uint32_t *ip) {
  if (!text) return false;
  uint32_t value = 0;
  for (int part = 0; part < 4; part++) {
    if (part > 0) {
      if (*text != '.') return false;
      text++;
    }
    if (*text < '0' || *text > '9') return false;
    unsigned number = 0;
    int digits = 0;
    while (*text >= '0' && *text <= '9') {
      number = number * 10 + unsigned(*text - '0');
      // Checked at each digit, so number cannot overflow on long input: "256" fails at its third
      // digit and "0001" at its fourth, while "001" passes as 1.
      if (++digits > 3 || number > 255) return false;
      text++;
    }
    value = value << 8 | number;
  }
  // Text left after the fourth part is refused, and *ip is written only on success.
  if (*text) return false;
  *ip = value;
  return true;
}

void FormatIp(uint32_t ip, char *text, int size) {
  SafeFormat(text, static_cast<size_t>(size), "%u.%u.%u.%u", (ip >> 24) & 255u, (ip >> 16) & 255u, (ip >> 8) & 255u,
             ip & 255u);
}

}  // namespace Quillwire
