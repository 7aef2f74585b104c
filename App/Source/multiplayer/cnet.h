// The server browser and its host side over UDP. A browser sends a query naming the keys it
// wants to every port of a range (on the LAN's broadcast addresses or at one address); each
// host that listens there asks its owner for those keys and answers; the browser keeps one
// entry per answering host. Nothing runs on a thread of its own: Poll (called by the query
// operations and by the owner's frame) reads what has arrived.
//
// Query:  "ZKQ1", a 32-bit token, a key count (at most 32), the keys (a byte each).
// Answer: "ZKA1", the query's token, a key count (at most 32), then per key its number, a
//         kind (0 integer: 4 bytes little-endian; 1 text: a length byte and at most 255
//         bytes). Anything else, or an answer to a token not asked, is dropped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/netsys.h"

namespace ktrn {

enum ServerListEvent {
  SERVERLIST_ADDED = 0,
  SERVERLIST_UPDATED = 1,
  SERVERLIST_NOT_UPDATED = 2,
  SERVERLIST_DELETED = 3,
  SERVERLIST_COMPLETE = 4,
};

enum ServerKey {
  SERVERKEY_NAME = 1,
  SERVERKEY_GAME = 2,
  SERVERKEY_VERSION = 3,
  SERVERKEY_PORT = 4,
  SERVERKEY_CIRCUIT = 5,
  SERVERKEY_PLAYERS = 8,
  SERVERKEY_MAX_PLAYERS = 10,
  SERVERKEY_STATUS = 11,
  SERVERKEY_PASSWORD = 19,
  SERVERKEY_ADDRESS = 30,  // added by the browser: the answering address
  SERVERKEY_PING = 31,     // added by the browser: the round trip in milliseconds
  SERVERKEY_EXTRA_BYTE = 32,
  SERVERKEY_EXTRA_B = 34,
  SERVERKEY_EXTRA_A = 35,
};

enum {
  CNET_MAX_KEYS = 32,
  CNET_TEXT_MAX = 255,
  CNET_MAX_DATAGRAM = 32 * (2 + 1 + CNET_TEXT_MAX) + 16,
  CNET_RATE_PER_SECOND = 10,  // answers a host gives one source address a second
};

class CNet {
public:
  // A host is asked for one key of its entry: it answers with AddServerData (or not at all).
  typedef void (*DataRequest)(CNet *net, void *context);
  // Browser progress (ServerListEvent, the entry's index).
  typedef void (*ListEvent)(CNet *net, int kind, int index, void *context);

  // system: the sockets (null: the machine's own, made on first use).
  CNet(DataRequest onDataRequest, ListEvent onListEvent, void *context,
       Quillwire::NetSys *system = nullptr);
  ~CNet();
  CNet(const CNet &) = delete;
  CNet &operator=(const CNet &) = delete;

  // Another operating-system layer for the sockets opened from now on.
  void SetSystem(Quillwire::NetSys *system);
  void AddRequestKey(int key);

  // ---- Host side
  // Binds the first free port of first..last; true when queries are answered from now on.
  bool OpenServerSocket(int firstPort, int lastPort, bool lobby);
  void CloseServerSocket();
  bool IsServerSocketOpen() const { return serverSocket >= 0; }
  int GetServerPort() const { return serverPort; }
  int GetRequestedKey() const { return requestedKey; }  // inside the data-request callback
  void AddServerData(int key, int value);
  void AddServerData(int key, const char *text);  // cut at 255 bytes

  // ---- Browser side
  // A base port above 65436 ends the range at 65535.
  bool QueryLAN(int firstPort, int lastPort, bool lobby);
  bool QueryIPAddress(const char *host, int port, int lastPort, bool lobby);
  bool QueryActive();
  void StopQuery();
  void ClearServerList();
  int GetServerCount();
  int GetServerData(int index, int key, int fallback);
  // The text of a key (an integer key as its number); fallback when the entry has no such key
  // or the index is out of range. Valid until the list next changes.
  const char *GetServerData(int index, int key, const char *fallback);
  bool HasServerData(int index, int key);
  int GetPing(const char *address);  // of the first entry whose key 30 is address; 0 none
  void SortServerList(int key, bool ascending);

  // Reads what has arrived on both sides and ends a query whose time is up.
  void Poll();

  // Seconds a query waits for answers.
  double queryTimeout;
  // A host answering an answer datagram builds one of these (the fuzz target feeds them).
  bool ReadAnswer(const uint8_t *bytes, int length, const Quillwire::NetAddr &from);
  // The query bytes this browser sends (tests and the fuzz target).
  int BuildQuery(uint8_t *out, int capacity) const;

private:
  struct Value {
    int key;
    bool text;
    int number;
    std::string chars;
  };
  struct Entry {
    Quillwire::NetAddr from;
    std::vector<Value> values;
    bool answered;  // in the current query
  };
  struct RateSlot {
    uint32_t ip;
    double windowStart;
    int count;
  };

  Quillwire::NetSys *System();
  void HandleQuery(const uint8_t *bytes, int length, const Quillwire::NetAddr &from);
  bool RateAllows(uint32_t ip, double now);
  bool StartQuery();
  void EndQuery();
  const Value *Find(int index, int key);
  void Event(int kind, int index);

  DataRequest onDataRequest;
  ListEvent onListEvent;
  void *context;
  Quillwire::NetSys *system;
  Quillwire::NetSys *ownSystem;
  std::vector<int> requestKeys;

  int serverSocket;
  int serverPort;
  int requestedKey;
  uint8_t answer[CNET_MAX_DATAGRAM];
  int answerLength;
  int answerCount;
  std::vector<RateSlot> rates;

  int querySocket;
  bool queryActive;
  uint32_t queryToken;
  double queryStart;
  std::vector<Entry> entries;
  char textBuffer[16];
};

}  // namespace ktrn
