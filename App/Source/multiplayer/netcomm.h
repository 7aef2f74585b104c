// The multiplayer session manager: hosting, joining, the dedicated server and the per-frame
// exchange of records with the other nodes.
#pragma once
#include "shell/gametypes.h"

namespace ktrn {

class NetComm {
public:
  bool serverProgram;      // this is the dedicated-server program (set by its main, first of all)
  bool dedicated;          // this node is a non-driving server
  unsigned char savedWindowedMode;  // WINDOWEDMODE as configured, put back by Exit

  NetComm();

  // The multiplayer switches (any case). The server program is always dedicated; the game
  // becomes one with "+dedicated".
  void ReadCommandLine(const char *commandLine);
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
};

extern NetComm netComm;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
