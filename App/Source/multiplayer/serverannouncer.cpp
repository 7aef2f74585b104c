/*
 * Runs the socket on which a hosting node answers browser queries. Reset loads the ports from the
 * player settings, Open binds a socket with them, and Poll serves queries only while open is set.
 * Close leaves the network object in place for the next Open; Destroy deletes it, after which the
 * other calls do nothing with it.
 */
#include "multiplayer/serverannouncer.h"

#include <new>

#include "gamesetup/plrfile.h"
#include "gui/options.h"
#include "multiplayer/cnet.h"
#include "multiplayer/netcomm.h"
#include "shell/trace.h"

namespace ktrn {

ServerAnnouncer::ServerAnnouncer(NetComm *netOwner)
    : net(nullptr), open(false), announce(true), clientPort(0), hostPort(0), clientPort2(0), owner(netOwner) {
  net = new (std::nothrow) CNet(NetComm::ServerDataRequest, NetComm::ServerListEvent, owner);
  if (net) NetComm::AddServerRequestKeys(*net);
}

ServerAnnouncer::~ServerAnnouncer() { Destroy(); }

void ServerAnnouncer::Reset() {
  clientPort = clientPort2 = playerFile.clientPortStart.value;
  hostPort = playerFile.hostPortStart.value;
  open = false;
}

void ServerAnnouncer::Open() {
  if (!net || !owner->IsHost()) return;
  if (open) net->CloseServerSocket();
  net->SetSystem(owner->netSystem);
  // A hostPort of 5000 passes the bounds 5000 and 5099.
  open = net->OpenServerSocket(hostPort, hostPort + 99, owner->lobbyFlags[0] != 0);
  announce = playerFile.announceHost.value != 0;
  if (open)
    TRACE(2, "Answering server browser queries on port %d", net->GetServerPort());
  else
    TRACE(1, "No port of %d..%d is free for the server browser's queries", hostPort, hostPort + 99);
}

void ServerAnnouncer::CloseForPost() {
  // A socket kept here is closed by the next Open before it binds again.
  if (open && !options.trackChangePending) Close();
}

void ServerAnnouncer::Close() {
  if (!open) return;
  if (net) net->CloseServerSocket();
  open = false;
}

void ServerAnnouncer::Destroy() {
  delete net;
  net = nullptr;
  open = false;
}

void ServerAnnouncer::Poll() {
  if (open && net) net->Poll();
}

}  // namespace ktrn
