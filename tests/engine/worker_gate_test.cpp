// The worker gate on its own: the limit, the counts, room under the limit and waits that only
// a change ends.

#include "engine/worker_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <vector>

namespace {

TEST(WorkerGate, TakesOnlyPositiveLimits) {
  struct {
    std::vector<int> limits;  // set in turn
    int nExpected;
  } const cases[] = {
      {{}, 20},
      {{35}, 35},
      {{1}, 1},
      {{0}, 20},
      {{-5}, 20},
      {{7, 0, -1}, 7},
      {{2147483647}, 2147483647},
  };
  for (const auto& c : cases) {
    CWorkerGate gate;
    for (int nLimit : c.limits) gate.SetLimit(nLimit);
    EXPECT_EQ(gate.Limit(), c.nExpected) << c.limits.size() << " limits set";
  }
}

TEST(WorkerGate, CountsEveryRunAndEachRunApart) {
  CWorkerGate gate;
  std::atomic<int> nFirst{0};
  std::atomic<int> nSecond{0};
  for (int i = 0; i < 3; ++i) gate.CountIn(nFirst);
  gate.CountIn(nSecond);
  EXPECT_EQ(gate.InFlight(), 4);
  gate.CountOut(nFirst);
  EXPECT_EQ(nFirst.load(), 2);
  EXPECT_EQ(nSecond.load(), 1);
  EXPECT_EQ(gate.InFlight(), 3);
}

// The dispatcher's waits on the gate: for room under the limit, or for the end of a run's
// workers, each a look at the counts and then AwaitChange until the next event. The stop test
// is the gate's probe: it runs each time AwaitChange finds no new event, just before it
// sleeps, so the test knows the waiter sleeps before it makes the next change.
class CGateWaiter {
 public:
  enum Wait { kRoom, kIdle };
  CGateWaiter(CWorkerGate& gate, std::atomic<int>& nRun, Wait nWait) {
    m_result = std::async(std::launch::async, [this, &gate, &nRun, nWait] {
      auto fnStopped = [this] {
        m_tested.release();
        return m_bStop.load();
      };
      std::uint64_t nSeen = gate.Events();
      for (;;) {
        if (nWait == kRoom ? gate.HasRoom() : nRun.load() == 0) return true;
        if (m_bStop.load()) return false;
        gate.AwaitChange(&nSeen, std::chrono::steady_clock::time_point::max(), fnStopped);
      }
    });
  }
  // True once the waiter has found its condition false and gone to sleep (a bound against a
  // hanging test, not a measure).
  bool Sleeps() { return m_tested.try_acquire_for(std::chrono::seconds(10)); }
  bool Returned() {
    return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  bool Result() { return m_result.get(); }
  void Stop() { m_bStop.store(true); }

 private:
  std::counting_semaphore<1000> m_tested{0};
  std::atomic<bool> m_bStop{false};
  std::future<bool> m_result;
};

TEST(WorkerGate, WaitsEndOnlyWithTheChangeTheyWaitFor) {
  enum Change { kCountOut, kRaiseLimit, kStop };
  struct {
    const char* label;
    CGateWaiter::Wait nWait;
    int nLimit;
    int nInFlight;  // of the waiter's run
    std::vector<Change> changes;
    bool bExpected;
  } const cases[] = {
      {"room after two count out", CGateWaiter::kRoom, 1, 3, {kCountOut, kCountOut}, true},
      {"room after a higher limit", CGateWaiter::kRoom, 2, 3, {kRaiseLimit}, true},
      {"no room: stopped", CGateWaiter::kRoom, 1, 3, {kStop}, false},
      {"idle after the last count out", CGateWaiter::kIdle, 20, 2, {kCountOut, kCountOut}, true},
      {"idle not from a limit", CGateWaiter::kIdle, 1, 1, {kRaiseLimit, kCountOut}, true},
      {"still busy: stopped", CGateWaiter::kIdle, 20, 2, {kCountOut, kStop}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CWorkerGate gate;
    gate.SetLimit(c.nLimit);
    std::atomic<int> nRun{0};
    for (int i = 0; i < c.nInFlight; ++i) gate.CountIn(nRun);
    CGateWaiter waiter(gate, nRun, c.nWait);
    for (Change nChange : c.changes) {
      ASSERT_TRUE(waiter.Sleeps());
      ASSERT_FALSE(waiter.Returned()) << "returned before its condition held";
      switch (nChange) {
        case kCountOut:
          gate.CountOut(nRun);
          break;
        case kRaiseLimit:
          gate.SetLimit(c.nLimit + 1);
          break;
        case kStop:
          waiter.Stop();
          gate.Wake();
          break;
      }
    }
    EXPECT_EQ(waiter.Result(), c.bExpected);
  }
}

TEST(WorkerGate, RoomIsNoMoreInFlightThanTheLimitSoTheLimitPlusOneRun) {
  CWorkerGate gate;
  gate.SetLimit(2);
  std::atomic<int> nRun{0};
  std::vector<bool> room;
  for (int i = 0; i < 3; ++i) {
    room.push_back(gate.HasRoom());
    gate.CountIn(nRun);
  }
  room.push_back(gate.HasRoom());  // limit + 1 in flight: room for none more
  gate.CountOut(nRun);
  room.push_back(gate.HasRoom());
  EXPECT_EQ(room, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(gate.InFlight(), 2);
}

// AwaitChange ends at once for an event it has not seen (a count out, a new limit, a
// Notify, a Wake) and moves the seen count on, so the next wait waits for the next one; a
// deadline already past ends it without an event.
TEST(WorkerGate, AWaitForAChangeEndsAtAnEventNotSeenYetOrAtItsDeadline) {
  const auto max = std::chrono::steady_clock::time_point::max();
  auto fnNeverStopped = [] { return false; };
  struct {
    const char* label;
    void (*fnChange)(CWorkerGate&, std::atomic<int>&);
  } const cases[] = {
      {"a count out", [](CWorkerGate& gate, std::atomic<int>& nRun) { gate.CountOut(nRun); }},
      {"a new limit", [](CWorkerGate& gate, std::atomic<int>&) { gate.SetLimit(3); }},
      {"a name come in", [](CWorkerGate& gate, std::atomic<int>&) { gate.Notify(); }},
      {"a stop's wake", [](CWorkerGate& gate, std::atomic<int>&) { gate.Wake(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CWorkerGate gate;
    std::atomic<int> nRun{0};
    gate.CountIn(nRun);
    std::uint64_t nSeen = gate.Events();
    c.fnChange(gate, nRun);
    gate.AwaitChange(&nSeen, max, fnNeverStopped);  // returns: the change came before it
    EXPECT_EQ(nSeen, gate.Events());
    // Nothing new since: only the deadline, already past, ends the next wait.
    gate.AwaitChange(&nSeen, std::chrono::steady_clock::now(), fnNeverStopped);
    EXPECT_EQ(nSeen, gate.Events());
  }
}

}  // namespace
