// The session description a host builds from its settings and a client applies, and the
// player record every node publishes.
#include <cmath>
#include <cstring>

#include "tests/app/multiplayer/session_fixture.h"

using namespace mptest;

namespace {

class DescTest : public SessionTest {};

TEST_F(DescTest, DefaultsAreTheRecordsOwn) {
  const SessionDesc d;
  EXPECT_EQ(d.U8(DESC_MAX_PLAYERS), 16);
  EXPECT_EQ(d.U8(DESC_DAMAGE), 100);
  EXPECT_EQ(d.U16(DESC_COLLISION_MS), 200);
  EXPECT_EQ(d.U8(DESC_RUN_WARMUP), 1);
  EXPECT_EQ(d.U8(DESC_COLLISIONS), 0);
  EXPECT_FALSE(d.TestFlag(DESC_FLAG_DEDICATED));
}

TEST_F(DescTest, HostFillsItFromTheSettings) {
  playerFile.netConnectionType.Set(2);
  playerFile.raceLaps[GAMETYPE_MULTIPLAYER].Set(7);
  playerFile.collisionThreshold.Set(0.3f);
  playerFile.collisionsEnabled.Set(1);
  const struct {
    const char *commandLine;
    bool dedicated;
    int maxPlayers;
    int flags;
  } cases[] = {{"", false, 16, 2}, {"+maxplayers 4", false, 4, 2},
               // A server that does not drive takes a node of the 16 but no place.
               {"", true, 15, 3}};
  for (const auto &c : cases) {
    net.ReadCommandLine(c.commandLine);
    net.dedicated = c.dedicated;
    SessionDesc d;
    net.BuildSessionDesc(d);
    EXPECT_EQ(d.U8(DESC_MAX_PLAYERS), c.maxPlayers) << c.commandLine;
    EXPECT_EQ(d.U8(DESC_FLAGS), c.flags) << "bit 0 dedicated, bit 1 damage dynamics";
    EXPECT_EQ(d.U8(DESC_DATA_RATE), 12) << "\"Net Connection Type\" 2";
    EXPECT_EQ(playerFile.netDataRate.value, 12);
    EXPECT_EQ(d.U8(DESC_COLLISIONS), 1);
    EXPECT_EQ(d.bytes[DESC_COLLISION_MS], 0x2C);
    EXPECT_EQ(d.bytes[DESC_COLLISION_MS + 1], 0x01);
    // A dedicated host fills the session's own fields from its server settings (the dedicated
    // server's tests read them); any other host leaves them empty.
    if (c.dedicated) continue;
    EXPECT_EQ(d.U16(DESC_RACE_LAPS), 7);
    for (int o = 118; o < 152; ++o)
      if (o != DESC_RACE_LAPS && o != DESC_RACE_LAPS + 1) {
        EXPECT_EQ(d.bytes[o], 0) << o;
      }
  }
  net.dedicated = false;
}

// A client takes the host's settings clamped to its own ranges; the collision threshold only
// when the host forces it.
TEST_F(DescTest, ClientAppliesTheHostsSettingsWithinItsRanges) {
  SessionDesc d;
  net.BuildSessionDesc(d);
  d.SetU8(DESC_MAX_PLAYERS, 40);
  d.SetU8(DESC_DAMAGE, 250);
  d.SetU16(DESC_COLLISION_MS, 900);
  d.SetU16(DESC_RACE_LAPS, 11);
  d.SetFloat(DESC_RACE_LENGTH, std::nanf(""));
  for (int force : {0, 8}) {
    playerFile.collisionThreshold.Set(0.25f);
    d.SetU16(DESC_PHYSICS, force);
    net.ApplySessionDesc(d);
    EXPECT_EQ(playerFile.maxMPPlayers.value, playerFile.maxMPPlayers.max);
    EXPECT_EQ(playerFile.damageMultiplier.value, 200);
    EXPECT_EQ(playerFile.raceLaps[GAMETYPE_MULTIPLAYER].value, 11);
    EXPECT_TRUE(std::isfinite(playerFile.raceLength[GAMETYPE_MULTIPLAYER].value));
    EXPECT_FLOAT_EQ(playerFile.collisionThreshold.value, force ? 0.9f : 0.25f) << force;
    EXPECT_EQ(playerFile.settingsType.value, GAMETYPE_MULTIPLAYER);
  }
}

// Names from the host never become paths here: a game database with a folder is refused.
TEST_F(DescTest, HostileNamesAreNotTaken) {
  SessionDesc d;
  net.BuildSessionDesc(d);
  d.SetText(DESC_GAME_DATABASE, 32, "..\\..\\etc\\passwd");
  memset(d.bytes + DESC_TRACK, 'A', 32);  // no terminator inside the field
  char gdb[256];
  SafeCopy(gdb, playerFile.gdb.Get());
  net.ApplySessionDesc(d);
  EXPECT_STREQ(playerFile.gdb.Get(), gdb);
  char track[64];
  d.GetText(DESC_TRACK, 32, track, sizeof track);
  EXPECT_EQ(strlen(track), 32u);
}

TEST_F(DescTest, PlayerRecordsAreTerminatedAndSized) {
  uint8_t bytes[NET_PLAYER_BYTES];
  memset(bytes, 'x', sizeof bytes);
  NetPlayer p;
  ASSERT_TRUE(p.ReadFrom(bytes, sizeof bytes));
  EXPECT_EQ(strlen(p.name), 31u);
  EXPECT_EQ(strlen(p.vehiclePath), 255u);
  EXPECT_EQ(strlen(p.lobbyUser), 63u);
  EXPECT_FALSE(p.ReadFrom(bytes, NET_PLAYER_BYTES - 1));
  EXPECT_EQ(p.slot, NETPLAYER_NO_SLOT);
  EXPECT_EQ(p.name[0], 0);
  EXPECT_TRUE(p.ReadFrom(nullptr, 0)) << "a node without data is an empty record";
  EXPECT_EQ(p.kind, NETPLAYER_SPECTATOR);
  p.state = 2;
  p.Reset();
  EXPECT_EQ(p.state, 2) << "the state word survives";
  EXPECT_EQ(p.marker, 255);
}

// The record a node publishes at Init: a driver, a passenger or a spectator.
TEST_F(DescTest, LocalRecordFollowsTheFlags) {
  RawNode &host = JoinAsClient();
  (void)host;
  const struct {
    uint8_t spectate, passenger;
    int kind, slot;
  } cases[] = {{0, 0, NETPLAYER_DRIVER, NETPLAYER_NO_SLOT}, {1, 0, NETPLAYER_SPECTATOR, NETPLAYER_NO_SLOT},
               {0, 1, NETPLAYER_PASSENGER, 1}};
  for (const auto &c : cases) {
    net.spectate = c.spectate;
    net.passenger = c.passenger;
    net.Init();
    NetPlayer p;
    ASSERT_TRUE(net.GetLocalPlayer(p));
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.slot, c.slot);
    EXPECT_STREQ(p.vehicleFile, "CAR1.car");
    EXPECT_STREQ(p.vehiclePath, "GAMEDATA\\TEAMS\\ZEK\\CAR1.car");
  }
  net.spectate = net.passenger = 0;
}

}  // namespace
