/*
 * Fills room values from the player's profile and supplies the parts of the unreachable lobby that
 * are not answered inline in the class. The lobby keeps its own copies of the texts it is given,
 * and a null text is stored as an empty one.
 */
#include "multiplayer/cinet.h"

#include <new>

#include "engine/str.h"
#include "gamesetup/plrfile.h"

namespace ktrn {

void LobbyRoomValues::TakeProfileRules() {
  const PlayerFile &p = playerFile;
  // Only the data rate and the allowed aids have a single value; the other rules are kept per game
  // type and need this index.
  const int mp = GAMETYPE_MULTIPLAYER;
  dataRate = p.netDataRate.value;
  weather = p.weather[mp].value;
  tyreWear = p.tireWearMultiplier[mp].value;
  fuelUsage = p.fuelConsumptionMultiplier[mp].value;
  flagRules = p.flagRules[mp].value;
  mechanicalFailures = p.mechanicalFailures[mp].value;
  allowedAids = p.multiAllowedAids.value;
}

OfflineINet::OfflineINet() : OfflineINet("", LobbyCallbacks(), nullptr) {}

OfflineINet::OfflineINet(const char *productName, const LobbyCallbacks &lobbyCallbacks,
                         const char *const texts[LOBBY_DOWNLOAD_TEXTS])
    : callbacks(lobbyCallbacks), closedCallback(nullptr), closedContext(nullptr), difficulty(0),
      dedicated(false), lobbyTimeout(20) {
  SafeCopy(product, productName ? productName : "");
  // Both a null table and a null entry in it end as an empty text.
  for (int i = 0; i < LOBBY_DOWNLOAD_TEXTS; i++)
    SafeCopy(downloadTexts[i], texts && texts[i] ? texts[i] : "");
  newsLanguage[0] = '\0';
  serverName[0] = '\0';
}

const char *OfflineINet::GetDownloadText(int index) const {
  if (index < 0 || index >= LOBBY_DOWNLOAD_TEXTS) return "";
  return downloadTexts[index];
}

void OfflineINet::SetNewsLanguage(const char *language) { SafeCopy(newsLanguage, language ? language : ""); }

CGarageOnline *OfflineINet::CreateGarage(const GarageSetup &setup, const char *const columns[GARAGE_COLUMN_TEXTS]) {
  // When memory runs out the result is null instead of an exception.
  return new (std::nothrow) OfflineGarage(this, setup, columns);
}

void OfflineINet::SetServerName(const char *name) { SafeCopy(serverName, name ? name : ""); }

}  // namespace ktrn
