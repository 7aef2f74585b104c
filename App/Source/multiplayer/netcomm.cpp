#include "multiplayer/netcomm.h"

#include "shell/config.h"
#include "engine/str.h"
#include "shell/trace.h"

namespace ktrn {

NetComm::NetComm() : serverProgram(false), dedicated(false), savedWindowedMode(0) {}

void NetComm::ReadCommandLine(const char *commandLine) {
  const bool dedicatedMode = serverProgram || FindTextNoCase(commandLine, "+dedicated") != nullptr;
  if (!dedicatedMode) return;
  // A dedicated run shows no full-screen display; the user's choice is kept for the file.
  savedWindowedMode = config.windowedMode;
  config.windowedMode = 1;
  dedicated = true;
}

GRes NetComm::Enter() {
  TRACE(2, "Entered NetComm::Enter()");
  return 0;
}

GRes NetComm::Setup() {
  TRACE(2, "Entered NetComm::Setup()");
  return 0;
}

GRes NetComm::Init() {
  TRACE(2, "Entered NetComm::Init()");
  return 0;
}

GRes NetComm::SynchronizeWithServer() {
  TRACE(2, "Entered NetComm::SynchronizeWithServer()");
  return 0;
}

void NetComm::Receive() {}

void NetComm::Update() {}

void NetComm::Send() {}

GRes NetComm::Post() {
  TRACE(2, "Entered NetComm::Post()");
  return 0;
}

GRes NetComm::Exit() {
  TRACE(2, "Entered NetComm::Exit()");
  if (dedicated) config.windowedMode = savedWindowedMode;
  return 0;
}

bool NetComm::IsMultiplayer() const { return false; }

bool NetComm::IsHost() const { return false; }

bool NetComm::IsDedicatedServer() const { return dedicated; }

bool NetComm::HostIsDedicated() const { return false; }

bool NetComm::GetLocalPlayer(NetPlayer &) const { return false; }

uint32_t NetComm::GetLocalNodeId() const { return 0; }

bool NetComm::ReadSessionInfo(uint8_t *) const { return false; }

float NetComm::GetSendInterval(int) const { return 0.0f; }

void NetComm::AddRemoteState(int, const PackedRecord &) {}

void NetComm::OnTrackOpenClose(bool) {}

void NetComm::BuildGridOrder() {}

void NetComm::ApplyGridOrder() {}

}  // namespace ktrn
