// The multiplayer session manager: hosting, joining, the dedicated server and the per-frame
// exchange of records with the other nodes.
#pragma once
#include <cstdint>

#include "shell/gametypes.h"

namespace ktrn {

struct PackedRecord;

enum { SESSION_DESC_BYTES = 188, NETWORK_NAME_CHARS = 31 };  // a network name holds 30 characters

// What this node publishes about its player; node kind 3 is a driving node.
struct NetPlayer {
  int nodeKind;
};

class NetComm {
public:
  bool serverProgram;      // this is the dedicated-server program (set by its main, first of all)
  bool dedicated;          // this node is a non-driving server
  unsigned char savedWindowedMode;  // WINDOWEDMODE as configured, put back by Exit
  char commandLineName[NETWORK_NAME_CHARS];  // the name given with "+name"; empty without one

  NetComm();

  // The multiplayer switches (any case). The server program is always dedicated; the game
  // becomes one with "+dedicated". "+name", a blank and a word (or a text in double quotes)
  // names the player on the network.
  void ReadCommandLine(const char *commandLine);
  const char *GetCommandLineName() const;  // the "+name" text, or null when none was given
  GRes Enter();
  GRes Setup();
  GRes Init();
  GRes SynchronizeWithServer();
  void Receive();
  void Update();
  void Send();
  GRes Post();
  GRes Exit();

  bool IsMultiplayer() const;
  bool IsHost() const;
  bool IsDedicatedServer() const;
  bool IsServerProgram() const { return serverProgram; }
  bool HostIsDedicated() const;

  // What the slots and the records ask of the session; without a network session every
  // answer is the offline one.
  bool GetLocalPlayer(NetPlayer &out) const;    // false: no player record of this node
  uint32_t GetLocalNodeId() const;              // the id records carry; 0 offline
  bool ReadSessionInfo(uint8_t *desc) const;    // the host's session description (188 bytes)
  float GetSendInterval(int slotIndex) const;   // seconds between a slot's state records
  void AddRemoteState(int slotIndex, const PackedRecord &record);  // a remote car's next state
  void OnTrackOpenClose(bool close);
  void BuildGridOrder();  // a host orders the cars for the race
  void ApplyGridOrder();  // a client takes the places the server sent
};

extern NetComm netComm;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
