// Seeds of the network fuzz targets, written by the transport's own packers: frames of every
// kind a node sends, in the record form the targets read (selector, 16-bit length, bytes).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "net/bundle.h"
#include "net/message.h"
#include "net/nodeinfo.h"
#include "net/noderecord.h"
#include "net/wire.h"

using namespace Quillwire;

namespace {

// BuildFrame gets only a pointer, so the string is sized beforehand to hold the prefix, the header
// and the whole payload.
std::string Frame(int user, int type, int link, int cls, const std::string &payload) {
  Message m;
  m.SetHeader(user, type, link, cls, -1);
  m.SetPayload(payload.data(), static_cast<int>(payload.size()));
  std::string frame(FRAME_PREFIX_BYTES + HEADER_BYTES + payload.size(), 0);
  BuildFrame(m, reinterpret_cast<uint8_t *>(&frame[0]));
  return frame;
}

// Puts a record together as Reader::Next takes it apart, low length byte first: 300 bytes give
// 0x2C, 0x01. Only sixteen bits of the length are kept, so bytes must stay under 65536 or the
// reader loses its place.
std::string Record(int selector, const std::string &bytes) {
  std::string r(3, 0);
  r[0] = static_cast<char>(selector);
  r[1] = static_cast<char>(bytes.size() & 255);
  r[2] = static_cast<char>(bytes.size() >> 8);
  return r + bytes;
}

std::string U32(uint32_t v) {
  std::string s(4, 0);
  PutU32(reinterpret_cast<uint8_t *>(&s[0]), v);
  return s;
}

// The data goes in before WireSize is asked, because the string is sized from the filled record
// and Write is given no bound. strlen ends the data at its first zero byte.
std::string NodeWire(int32_t id, int32_t kind, const char *data) {
  NodeRecord r;
  r.SetData(data, static_cast<int>(strlen(data)));
  r.id = id;
  r.kind = kind;
  r.slot = 1;
  std::string wire(r.WireSize(), 0);
  r.Write(reinterpret_cast<uint8_t *>(&wire[0]));
  return wire;
}

std::string Descriptor() {
  PeerInfo info;
  info.SetName("Seeded");
  info.flags[3] = 8;
  info.SetUserData("desc", 4);
  info.port = 3397;
  info.address = 0x7F000001u;
  std::string wire(info.Size(), 0);
  info.Serialize(reinterpret_cast<uint8_t *>(&wire[0]));
  return wire;
}

// Entry i holds 10 + 7 * i copies of one letter, so four entries carry 10, 17, 24 and 31 bytes.
std::string BundleOf(int entries) {
  Bundle b;
  for (int i = 0; i < entries; i++) {
    uint8_t header[HEADER_BYTES];
    PackHeader(1, 0, 0, i & 3, 300, header);
    const std::string payload(static_cast<size_t>(10 + i * 7), static_cast<char>('a' + i));
    b.AddEntry(header, 300, reinterpret_cast<const uint8_t *>(payload.data()), static_cast<int>(payload.size()), 1024);
  }
  return std::string(reinterpret_cast<const char *>(b.buffer), static_cast<size_t>(b.length));
}

// fclose stands first in the result so that the file is closed even after a short write, and a
// failure to flush buffered bytes counts too.
bool Save(const std::filesystem::path &file, const std::string &bytes) {
  FILE *f = fopen(file.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

// Writes netframe/ and netstream/ under the working folder; false when a file cannot be written.
bool WriteNetSeeds() {
  // Folder errors stay in ec without throwing; a missing folder then shows as a failed fopen in
  // Save. The &= does not short-circuit, so one failure does not keep the later files from being
  // written.
  std::error_code ec;
  std::filesystem::create_directories("netframe", ec);
  std::filesystem::create_directories("netstream", ec);
  bool ok = true;
  // Datagrams: to the host from the first client (selector 2), to a client from the host (7),
  // from a stranger (0), a handshake text (8), and time passing (0x30).
  ok &= Save("netframe/application", Record(2, Frame(1, 0, 0, 1, "hello host")) + Record(7, Frame(1, 0, 0, 0, "hi")));
  ok &= Save("netframe/bundle", Record(2, Frame(0, SYS_BUNDLE, 0, 1, BundleOf(4))) +
                                    Record(0, Frame(0, SYS_BUNDLE, 0, 1, BundleOf(2))));
  ok &= Save("netframe/query", Record(0, Frame(0, SYS_SESSION_QUERY, 0, 2, std::string(48, 'F') + U32(0))) +
                                   Record(0, Frame(0, SYS_SESSION_ANSWER, 0, 1, Descriptor())));
  // 0x37 is 0011 0111 in bits: to the client, from the host's address, then 0.3 seconds pass.
  ok &= Save("netframe/ping", Record(2, Frame(0, SYS_PING, 0, 2, U32(0x3F800000u))) +
                                  Record(0x37, Frame(0, SYS_PONG, 0, 2, U32(0x3F800000u))));
  // The zeros come from a counted string, since a plain literal would end at its first zero byte;
  // the last three bytes hold none.
  ok &= Save("netframe/clock", Record(2, Frame(0, SYS_HOST_CLOCK_REQUEST, 0, 3, U32(1))) +
                                   Record(7, Frame(0, SYS_HOST_CLOCK_REPLY, 0, 3, U32(1) + U32(0) + std::string(8, 0) + "\x02\x01\x02")));
  ok &= Save("netframe/handshake", Record(8, "TCPReq" "FUZZ") + Record(9 | 6, "TCPDeny2 (FUZZ)") +
                                       Record(8, "TCPInfo 3447 127.0.0.1:3398"));
  // Both frames are marked link 1, like the stream seeds, but arrive as datagrams from addresses
  // that belong to the session.
  ok &= Save("netframe/forged", Record(2, Frame(0, SYS_NODE_REMOVED, 1, 2, U32(3))) +
                                    Record(7, Frame(0, SYS_NODE_RECORD, 1, 2, NodeWire(2, NODE_CLIENT, "spoof"))));
  // Stream pieces: to the host from its client (0), to the client from the host (1), closing (2),
  // to the host from a connection that has not joined (4).
  const std::string records = Frame(0, SYS_NODE_RECORD, 1, 2, NodeWire(2, NODE_CLIENT, "mine")) +
                              Frame(1, 0, 1, 0, "over the stream") + Frame(0, SYS_OWN_ADDRESS, 1, 2,
                              std::string("\x02\x00\x46\x0d\x7f\x00\x00\x01", 8) + std::string(8, 0));
  // The cut after three bytes falls inside the first frame, so the host has to keep that start
  // until the next piece brings the rest.
  ok &= Save("netstream/client", Record(0, records.substr(0, 3)) + Record(0x10, records.substr(3)));
  ok &= Save("netstream/host", Record(1, Frame(0, SYS_SESSION_INFO, 1, 2, Descriptor())) +
                                   Record(1, Frame(0, SYS_NODE_RECORD, 1, 2, NodeWire(3, NODE_CLIENT, "third"))) +
                                   Record(1, Frame(0, SYS_NODE_REMOVED, 1, 2, U32(3))) +
                                   Record(1, Frame(0, SYS_CONNECT_ACCEPTED, 1, 1, std::string("\x02\x00", 2))));
  ok &= Save("netstream/leave", Record(0, Frame(1, 0, 1, 0, "last words")) + Record(2, Frame(0, SYS_LEAVE, 1, 2, "")));
  // Written by hand instead of through Frame, so the leading four bytes need not agree with the
  // sixteen that follow.
  ok &= Save("netstream/huge", Record(0, std::string("\x04\x00\xff\x07", 4) + std::string(16, 'x')));
  const std::string address = std::string("\x02\x00\x46\x0d\x7f\x00\x00\x01", 8) + std::string(8, 0);
  // The four pieces share one connection unless the host closes it, in which case FromStranger
  // opens another.
  ok &= Save("netstream/stranger", Record(4, Frame(0, SYS_OWN_ADDRESS, 1, 2, address)) +
                                       Record(4, Frame(0, SYS_CONNECT_REQUEST, 1, 2, std::string(32, 'p'))) +
                                       Record(4, Frame(1, 0, 1, 0, "before joining")) +
                                       Record(4 | 0x20, Frame(0, SYS_BUNDLE, 0, 1, BundleOf(2))));
  // World has joined its clients before the first piece is read, so this challenge reaches a
  // client that is already in.
  ok &= Save("netstream/challenge", Record(1, Frame(0, SYS_CHALLENGE, 1, 1, std::string(16, 'n'))));
  return ok;
}
