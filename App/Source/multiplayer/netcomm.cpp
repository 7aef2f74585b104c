#include "multiplayer/netcomm.h"

#include <cstring>

#include "shell/config.h"
#include "engine/str.h"
#include "shell/trace.h"

namespace ktrn {

NetComm::NetComm() : serverProgram(false), dedicated(false), savedWindowedMode(0) { commandLineName[0] = 0; }

namespace {

// The text after "+name" and its blanks: up to the closing double quote when it starts with
// one, else up to the next blank. A name longer than the network name holds is refused
// whole: a cut name could be another player's.
void ReadNetworkName(const char *commandLine, char *name, size_t size) {
  name[0] = 0;
  const char *at = FindTextNoCase(commandLine, "+name ");
  if (!at) return;
  at += 6;
  while (*at == ' ' || *at == '\t') at++;
  const char *end;
  if (*at == '"') {
    end = strchr(++at, '"');
    if (!end) end = at + strlen(at);
  } else {
    end = at;
    while (*end && *end != ' ' && *end != '\t') end++;
  }
  const size_t length = (size_t)(end - at);
  if (length >= size) {
    TRACE(1, "NetComm refused the network name of %u characters (at most %u)", (unsigned)length,
          (unsigned)(size - 1));
    return;
  }
  memcpy(name, at, length);
  name[length] = 0;
  if (name[0]) TRACE(2, "NetComm set network name to \"%s\"", name);
}

}  // namespace

void NetComm::ReadCommandLine(const char *commandLine) {
  if (!commandLine) commandLine = "";
  ReadNetworkName(commandLine, commandLineName, sizeof commandLineName);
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

const char *NetComm::GetCommandLineName() const { return commandLineName[0] ? commandLineName : nullptr; }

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
