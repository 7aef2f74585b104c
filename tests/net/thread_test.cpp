// The I/O thread against the application's thread: pausing, leaving and hosting again while
// messages flow must never deadlock. A watchdog ends the program if they do.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/net/net_fixture.h"

using namespace nettest;

namespace {

// Aborts with a message unless disarmed within the time.
class Watchdog {
public:
  explicit Watchdog(int seconds) : armed(true), thread([this, seconds] {
    std::unique_lock<std::mutex> hold(lock);
    if (!cv.wait_for(hold, std::chrono::seconds(seconds), [this] { return !armed; })) {
      fprintf(stderr, "watchdog: the transport deadlocked\n");
      abort();
    }
  }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock);
      armed = false;
    }
    cv.notify_all();
    thread.join();
  }

private:
  std::mutex lock;
  std::condition_variable cv;
  bool armed;
  std::thread thread;
};

bool WaitForThread(const std::function<bool()> &done, int milliseconds) {
  for (int i = 0; i < milliseconds; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class IoThread : public MemNetTest {};

}  // namespace

TEST_F(IoThread, PauseAndResumeHundredTimesWhileAnotherThreadSends) {
  Watchdog watchdog(60);
  TestNode &host = Make("ZEK 1.000", 3397, false);
  TestNode &client = Make("ZEK 1.000", 3397, false);
  const int port = Host(host);
  ASSERT_EQ(client.net->Join(At(port).c_str(), ""), 0);
  ASSERT_TRUE(WaitForThread([&] { return client.net->GetState() == STATE_JOINED; }, 5000));

  std::atomic<bool> stop(false);
  std::atomic<int> sent(0);
  std::thread sender([&] {
    char payload[40] = "from the sending thread";
    while (!stop) {
      client.net->Send(payload, sizeof payload, nullptr, sent % 3 == 0, 0, -1, false);
      host.net->Send(payload, sizeof payload, nullptr, false, 0, -1, true);
      if (++sent % 16 == 0) {
        client.net->Flush(0);
        host.net->Flush(0);
        std::this_thread::yield();
      }
    }
  });
  ASSERT_TRUE(WaitForThread([&] { return sent > 50; }, 10000));
  const int before = sent;
  int paused = 0;
  for (int i = 0; i < 100; i++) {
    TestNode &n = i % 2 ? client : host;
    if (n.net->Suspend()) paused++;
    // While paused, the application may still call into the transport.
    n.net->SetLocalData("paused", 6);
    EXPECT_TRUE(n.net->Resume());
    std::this_thread::yield();
  }
  const int during = sent - before;
  stop = true;
  sender.join();
  EXPECT_EQ(paused, 100);
  EXPECT_GT(during, 0);
  std::atomic<int> received(0);
  EXPECT_TRUE(WaitForThread([&] {
    received += static_cast<int>(host.ReceiveAll().size());
    return received > 0;
  }, 5000));
  EXPECT_EQ(client.net->GetState(), STATE_JOINED);
}

TEST_F(IoThread, LeavingAndHostingAgainWhileClientsComeAndGo) {
  Watchdog watchdog(60);
  TestNode &host = Make("ZEK 1.000", 3397, false);
  // The clients keep to ports of their own, so that none takes the host's while it starts over.
  TestNode &a = Make("ZEK 1.000", 5000, false);
  TestNode &b = Make("ZEK 1.000", 5000, false);
  int port = Host(host);
  std::atomic<bool> stop(false);
  auto keepJoining = [&](TestNode *n) {
    int waited = 0;
    while (!stop) {
      // A request that reached the host between two sessions gets no answer: ask again.
      const int state = n->net->GetState();
      waited = state == STATE_JOIN_REQUESTED ? waited + 1 : 0;
      if (state == STATE_IDLE || waited > 500) n->net->Join(At(port).c_str(), "");
      n->net->Send("x", 1, nullptr, false, 0, -1, false);
      n->net->Flush(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  // The clock runs, so that the host's sweep takes away nodes whose connection went.
  std::thread ticker([&] {
    while (!stop) {
      network.Advance(0.005);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread ta(keepJoining, &a), tb(keepJoining, &b);
  for (int i = 0; i < 20; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leave walks the node table and the connections while the I/O thread drops and sweeps.
    host.net->Leave();
    EXPECT_EQ(Host(host), port);
    host.ReceiveAll();
  }
  EXPECT_TRUE(WaitForThread([&] { return a.net->GetState() == STATE_JOINED && b.net->GetState() == STATE_JOINED; }, 5000))
      << "states " << a.net->GetState() << " " << b.net->GetState() << ", host nodes " << host.W()->GetNodeCount()
      << ", host peers " << host.W()->GetPeerCount() << ", notices " << a.net->TakeNotice(nullptr) << " "
      << b.net->TakeNotice(nullptr);
  EXPECT_TRUE(WaitForThread([&] { return host.W()->GetNodeCount() == 3; }, 5000)) << [&] {
    std::string text = "host nodes:";
    for (const NodeSeen &n : host.Nodes()) text += " " + std::to_string(n.id);
    return text + "; clients " + std::to_string(a.net->GetLocalNodeId()) + " " + std::to_string(b.net->GetLocalNodeId()) +
           " in states " + std::to_string(a.net->GetState()) + " " + std::to_string(b.net->GetState()) + "; peers " +
           std::to_string(host.W()->GetPeerCount());
  }();
  stop = true;
  ta.join();
  tb.join();
  ticker.join();
}
