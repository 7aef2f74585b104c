// The transport's byte layouts: message headers, descriptors, node records, game identities,
// destination lists, the stream ring and address texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/message.h"
#include "net/nodeinfo.h"
#include "net/noderecord.h"
#include "net/tcppeer.h"
#include "net/winsock.h"

using namespace Quillwire;

namespace {

// Joins the bytes as two-digit hex with single spaces, so the tests can compare a whole layout
// with one string. A later byte needs a space, two digits and the terminator, which just fills the
// four characters of the buffer.
std::string Hex(const uint8_t *bytes, int n) {
  std::string s;
  char two[4];
  for (int i = 0; i < n; i++) {
    snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
    s += two;
  }
  return s;
}

}  // namespace

// Fields fill the four bytes from bit 0 of byte 0 upwards: user 1 bit, type 8, link 1, class 2,
// ttl 16, each with its own top bit first. Type 13 is 00001101 and takes bits 1 to 8, so its ones
// land on bits 5, 6 and 8: 60 in byte 0 and 01 in byte 1. Class 1 adds bit 11, which makes byte 1
// 09. The last four bits stay zero.
TEST(NetHeader, FieldsPackMostSignificantBitFirst) {
  struct Case {
    int user, type, link, cls, ttl;
    const char *bytes;
  } cases[] = {
      {0, 13, 0, 1, 500, "60 09 F8 02"},     // an accumulation bundle
      {1, 0, 1, 1, -1, "01 FA FF 0F"},       // a TCP application message living forever
      {0, 15, 0, 3, 65535, "E0 FD FF 0F"},   // a host-clock reply
      {0, 0, 0, 0, 0, "00 00 00 00"},
      {1, 255, 1, 3, 1, "FF 0F 00 08"},
  };
  for (const Case &c : cases) {
    Message m;
    m.SetHeader(c.user, c.type, c.link, c.cls, c.ttl);
    EXPECT_EQ(Hex(m.HeaderBytes(), 4), c.bytes) << c.type;
    Message back;
    back.SetHeaderBytes(m.HeaderBytes());
    EXPECT_EQ(back.IsUser(), c.user != 0);
    EXPECT_EQ(back.Type(), c.type);
    EXPECT_EQ(back.Link(), c.link != 0);
    EXPECT_EQ(back.Class(), c.cls);
    // The field has 16 bits, so a ttl of -1 goes out as FFFF and reads back as 65535.
    EXPECT_EQ(back.Ttl(), c.ttl < 0 ? 65535 : c.ttl);
  }
}

TEST(NetHeader, ResetMessageIsAnEmptyApplicationMessage) {
  Message m;
  m.SetHeader(0, 9, 1, 2, 77);
  const char data[] = "payload";
  ASSERT_TRUE(m.SetPayload(data, 7));
  m.Reset();
  EXPECT_TRUE(m.IsUser());
  EXPECT_EQ(m.Type(), 0);
  EXPECT_EQ(m.Ttl(), 0);
  EXPECT_EQ(m.payloadLength, 0);
  char out[4];
  // Starts at -1 so that the 0 expected below shows the call wrote it.
  int32_t length = -1;
  EXPECT_EQ(m.ReadPayload(out, sizeof out, &length), 0);  // empty reads as empty, never as an error
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(m.SetPayload(data, 7));
  // Seven bytes do not fit the four of the buffer: the result is not 0, and no length is reported.
  EXPECT_EQ(m.ReadPayload(out, sizeof out, &length), 4);
  EXPECT_EQ(length, 0);
}

TEST(NetDescriptor, WireSizesAndRoundTrip) {
  PeerInfo info;
  EXPECT_EQ(info.Size(), 47);
  EXPECT_EQ(info.flags[0], 1);
  uint8_t data[255];
  // The factor 7 is odd, so the 255 values differ from each other and a shifted or swapped byte
  // shows up in the memcmp.
  for (int i = 0; i < 255; i++) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(info.SetUserData(data, 255));
  // 41 bytes up to and including the length byte, 255 of user data, then 6 for port and address.
  EXPECT_EQ(info.Size(), 302);
  EXPECT_FALSE(info.SetUserData(data, 256));

  info.id = 0x11223344;
  info.SetName("A name of exactly thirty-one ch!");  // 32 characters: cut to 31
  info.flags[3] = 8;
  info.port = 3397;
  info.address = 0x7F000001;
  uint8_t wire[PEERINFO_MAX_WIRE];
  ASSERT_EQ(info.Serialize(wire), 302);
  // Unlike the port and address, the id travels low byte first.
  EXPECT_EQ(Hex(wire, 4), "44 33 22 11");
  EXPECT_EQ(Hex(wire + 296, 6), "0D 45 7F 00 00 01");  // port and address in network order

  PeerInfo back;
  ASSERT_EQ(back.Deserialize(wire, 302), 302);
  EXPECT_EQ(back.id, 0x11223344u);
  EXPECT_STREQ(back.name, "A name of exactly thirty-one ch");
  EXPECT_EQ(back.flags[3], 8);
  EXPECT_EQ(back.GetPort(), 3397);
  EXPECT_EQ(back.address, 0x7F000001u);
  EXPECT_EQ(memcmp(back.userData, data, 255), 0);

  // Bodies that are not exactly one descriptor are refused.
  EXPECT_EQ(back.Deserialize(wire, 301), -1);
  // The length byte sits at offset 40, so 40 bytes end just before it.
  EXPECT_EQ(back.Deserialize(wire, 40), -1);
  // With a length of 10 the descriptor takes 41 + 10 + 6 = 57 bytes; 302 is now too many and 57 is
  // exact.
  wire[40] = 10;
  EXPECT_EQ(back.Deserialize(wire, 302), -1);
  EXPECT_EQ(back.Deserialize(wire, 41 + 10 + 6), 57);

  back.Clear();
  EXPECT_EQ(back.flags[0], 1);
  EXPECT_EQ(back.flags[3], 0);
  EXPECT_EQ(back.userLength, 0);
  EXPECT_EQ(back.GetPort(), 0);
}

TEST(NetDescriptor, GameIdKeepsNineNameCharactersUnderTheValueBits) {
  GameId id;
  id.Set("ABCDEFGHIJKL", "WXYZQ", 1.0f);  // 1.0f is 00 00 80 3F
  // The four bytes of the float are ORed into the first four characters: 43 | 80 gives C3 and 44 |
  // 3F gives 7F. The name stops after "I", and the rest of its field is zero.
  EXPECT_EQ(Hex(id.bytes, 12), "41 42 C3 7F 45 46 47 48 49 00 00 00");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(id.bytes + 16), 4), "WXYZ");
  EXPECT_EQ(id.bytes[20], 0);
  GameId other;
  other.Copy(id);
  other.bytes[20] = 99;  // past the 16 bytes that identify the game
  EXPECT_TRUE(id.Equals(other));
  other.bytes[15] = 1;
  EXPECT_FALSE(id.Equals(other));
}

TEST(NetNodeRecord, WireFormAndRefusals) {
  NodeRecord r;
  const char data[] = "driver";
  ASSERT_TRUE(r.SetData(data, 6));
  r.kind = NODE_CLIENT;
  r.id = 20001;
  r.slot = 3;
  r.counter = 9;
  uint8_t wire[NODE_RECORD_MAX_WIRE];
  // Two bytes of total size, 6 of data, 4 of kind, 4 of id and 1 of slot; numbers go low byte
  // first, so 20001 (0x4E21) starts with 21 4E.
  ASSERT_EQ(r.Write(wire), 17);
  EXPECT_EQ(Hex(wire, 17), "11 00 64 72 69 76 65 72 01 00 00 00 21 4E 00 00 03");

  NodeRecord back;
  ASSERT_TRUE(back.Read(wire, 17));
  EXPECT_EQ(back.dataLength, 6);
  EXPECT_EQ(back.id, 20001);
  EXPECT_EQ(back.slot, 3);
  // The counter is not part of the wire form, so the 9 set above does not arrive.
  EXPECT_EQ(back.counter, 0);

  EXPECT_FALSE(back.Read(wire, 16));  // size field says 17
  EXPECT_FALSE(back.Read(wire, 10));
  uint8_t big[800] = {};
  big[0] = 0x20;  // 800
  big[1] = 0x03;
  EXPECT_FALSE(back.Read(big, 800));  // over the 768 a node reads
  // The smallest record: 2 + 4 + 4 + 1 = 11 bytes with no data between size and kind.
  uint8_t empty[11] = {11, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(back.Read(empty, 11));
  EXPECT_EQ(back.dataLength, 0);
  EXPECT_EQ(back.kind, NODE_HOST);

  EXPECT_FALSE(r.SetData(big, NODE_DATA_MAX + 1));
  // A refused SetData leaves the earlier data length in place.
  EXPECT_EQ(r.dataLength, 6);
}

TEST(NetDestList, IdsOnceAddressesClearTheAllFlag) {
  DestList d;
  d.all = true;
  EXPECT_TRUE(d.Contains(5));
  d.AddId(5);
  d.AddId(5);
  d.AddId(7);
  EXPECT_EQ(d.GetIdCount(), 2);
  EXPECT_EQ(d.GetIdAt(1), 7);
  EXPECT_EQ(d.GetIdAt(2), -1);
  d.AddAddress(MakeAddr(NET_LOOPBACK, 9));
  EXPECT_FALSE(d.all);
  // With the flag cleared, only listed ids match.
  EXPECT_FALSE(d.Contains(6));
  d.RemoveId(5);
  // Removal closes the gap, so 7 moves from index 1 to index 0.
  EXPECT_EQ(d.GetIdAt(0), 7);
  DestList copy;
  copy.CopyFrom(d);
  EXPECT_EQ(copy.GetIdCount(), 1);
  EXPECT_EQ(copy.GetAddressCount(), 1);
  copy.Clear();
  EXPECT_EQ(copy.GetIdCount() + copy.GetAddressCount(), 0);
}

TEST(NetByteRing, WrapsAndRefusesWhatDoesNotFit) {
  ByteRing ring(8);
  uint8_t out[8];
  EXPECT_TRUE(ring.Append("abcdef", 6));
  EXPECT_TRUE(ring.Take(out, 4));
  EXPECT_TRUE(ring.Append("ghijk", 5));  // wraps past the end
  // 2 bytes left plus 5 make 7 of 8. Neither this append nor the take of 8 moves a part of what
  // was asked, or the seven bytes read below would differ.
  EXPECT_FALSE(ring.Append("xy", 2));
  EXPECT_FALSE(ring.Take(out, 8));
  EXPECT_TRUE(ring.Take(out, 7));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 7), "efghijk");
  EXPECT_EQ(ring.fill, 0);
}

// The array grows while bytes wrap around its end: what comes out is what went in, in order,
// and the ring still refuses more than its size.
TEST(NetByteRing, GrowsWithBytesWrappedAndKeepsTheirOrder) {
  ByteRing ring(20000);
  std::string in, out;
  uint32_t next = 0;
  auto put = [&](int n) {
    std::string piece;
    // Steps of 7 through 26 letters visit each one before repeating, so pieces joined in the wrong
    // order do not compare equal.
    for (int i = 0; i < n; i++) piece += static_cast<char>('a' + (next++ * 7) % 26);
    // A refused piece must not reach "in", which records only what the ring accepted.
    if (!ring.Append(piece.data(), n)) return false;
    in += piece;
    return true;
  };
  // A failed assertion leaves only this lambda, not the test; the final comparison of "out" with
  // "in" still runs.
  auto take = [&](int n) {
    std::string piece(static_cast<size_t>(n), '\0');
    ASSERT_TRUE(ring.Take(&piece[0], n));
    out += piece;
  };
  ASSERT_TRUE(put(3000));
  take(2000);
  ASSERT_TRUE(put(2500));  // past the end of the first array: held in two pieces
  EXPECT_EQ(ring.room, static_cast<int32_t>(ByteRing::kFirstRoom));
  ASSERT_TRUE(put(5000));  // does not fit the array: it grows with the wrapped bytes in it
  EXPECT_GT(ring.room, static_cast<int32_t>(ByteRing::kFirstRoom));
  // 3000 - 2000 + 2500 + 5000; another 11500 makes 20000, where growth stops at the ring's own
  // size.
  EXPECT_EQ(ring.fill, 8500);
  ASSERT_TRUE(put(11500));  // exactly full
  EXPECT_EQ(ring.room, 20000);
  EXPECT_FALSE(put(1));
  int32_t n = 0;
  // A full ring must still report a readable run, not pass for an empty one.
  ring.Contiguous(&n);
  EXPECT_GT(n, 0);
  take(20000);
  EXPECT_EQ(out, in);
  EXPECT_EQ(ring.fill, 0);
}

TEST(NetAddress, ParseAddressTable) {
  struct Case {
    const char *text;
    bool ok;
    uint32_t ip;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:3397", true, 0x7F000001, 3397},
      {"10.1.2.3:80", true, 0x0A010203, 80},
      {"a.b.c.d:80", true, 0, 80},  // letters read as 0
      {"127.0.0.1", false, 0, 0},
      {"127.0.0.1:", false, 0, 0},
      {"127.0.1:3397", false, 0, 0},
      {"1.2.3.4.5:3397", false, 0, 0},
      {"1..3.4:3397", false, 0, 0},
      {":3397", false, 0, 0},
      {"1.2.3.4:99999", false, 0, 0},
  };
  for (const Case &c : cases) {
    // Starts non-zero so that the row expecting ip 0 shows the address was really written. Refused
    // rows check the result alone, so their zeros are never compared.
    NetAddr a = MakeAddr(1, 1);
    EXPECT_EQ(Winsock::ParseAddress(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a.ip, c.ip) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    }
  }
  NetAddr a;
  EXPECT_FALSE(Winsock::ParseAddress(nullptr, &a));
}
