// Work made ahead on a thread of its own and taken once, in any order, by the thread that
// needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/ahead.h"

namespace {

using Queue = plat::AheadQueue<std::string, std::string>;

// Filled on the queue's thread under the mutex. `made` and `threads` grow by one entry together,
// so index i in both belongs to the same making.
struct Log {
  std::mutex mutex;
  std::vector<std::string> made;
  std::vector<std::thread::id> threads;
};

// The returned function keeps only the pointer, so the Log must outlive the queue; the tests
// declare it in an enclosing scope for that. The sleep comes before the lock, so a slow making
// doesn't hold up a reader of the log.
Queue::Make Recording(Log* log, std::chrono::milliseconds each = std::chrono::milliseconds(0)) {
  return [log, each](const std::string& key) {
    std::this_thread::sleep_for(each);
    const std::lock_guard<std::mutex> lock(log->mutex);
    log->made.push_back(key);
    log->threads.push_back(std::this_thread::get_id());
    return "made " + key;
  };
}

}  // namespace

TEST(AheadQueue, MakesInKeyOrderOnAnotherThreadAndHandsEachResultOverOnce) {
  Log log;
  {
    Queue q({"splash", "map", "side", "icons"}, Recording(&log, std::chrono::milliseconds(5)));
    // Taken out of order: each take waits for its own result, whatever was made before it.
    struct Case {
      const char* key;
      const char* result;  // nullptr: nothing
    };
    // The second "side" gives nothing because its one result has already gone, and "none" was
    // never queued. Neither may block, or the loop would hang here.
    for (const Case& c : {Case{"side", "made side"}, Case{"splash", "made splash"}, Case{"side", nullptr},
                          Case{"none", nullptr}, Case{"icons", "made icons"}, Case{"map", "made map"}}) {
      const std::optional<std::string> r = q.Take(c.key);
      if (c.result) {
        ASSERT_TRUE(r) << c.key;
        EXPECT_EQ(*r, c.result);
      } else {
        EXPECT_FALSE(r) << c.key;
      }
    }
    EXPECT_TRUE(q.Drained());
  }
  // Read without the lock, because the queue's scope has closed and its thread makes nothing more.
  // The order is that of the keys, although "side" was taken first.
  EXPECT_EQ(log.made, (std::vector<std::string>{"splash", "map", "side", "icons"}));
  for (const std::thread::id& id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(AheadQueue, AKeyQueuedTwiceGivesItsResultsInOrder) {
  std::atomic<int> n{0};
  // The counter numbers the makings in key order: "a" gets 0, "b" gets 1 and the second "a" gets
  // 2. Taking "a" twice must therefore give a0 and then a2.
  Queue q({"a", "b", "a"}, [&n](const std::string& key) { return key + std::to_string(n++); });
  EXPECT_FALSE(q.Drained());
  EXPECT_EQ(q.Take("a"), "a0");
  EXPECT_EQ(q.Take("a"), "a2");
  EXPECT_FALSE(q.Take("a"));
  // Both results for "a" are gone, but b1 has not been taken, so the queue is not drained yet.
  EXPECT_FALSE(q.Drained());
  EXPECT_EQ(q.Take("b"), "b1");
  EXPECT_TRUE(q.Drained());
}

TEST(AheadQueue, AFailedResultIsHandedOverAsMade) {
  // An empty result is what the making gave, not a missing entry: the taker sees it as such.
  Queue q({"damaged", "good"}, [](const std::string& key) { return key == "damaged" ? std::string() : key; });
  const std::optional<std::string> damaged = q.Take("damaged");
  // Tests that the optional holds a value, which an empty string also does.
  ASSERT_TRUE(damaged);
  EXPECT_EQ(*damaged, "");
  EXPECT_EQ(q.Take("good"), "good");
}

TEST(AheadQueue, LetGoEarlyStopsAfterTheResultBeingMade) {
  Log log;
  {
    Queue q({"1", "2", "3", "4", "5", "6", "7", "8"}, Recording(&log, std::chrono::milliseconds(20)));
    EXPECT_EQ(q.Take("1"), "made 1");
  }
  // The destructor waited for the one being made and made no more after it.
  const std::lock_guard<std::mutex> lock(log.mutex);
  EXPECT_GE(log.made.size(), 1u);
  // At 20 ms each, all eight would take about 160 ms. Key 2 may be under way when the queue is let
  // go; the bound of three leaves room for one more on a slow machine.
  EXPECT_LE(log.made.size(), 3u);
}

TEST(AheadQueue, NoKeys) {
  Queue q({}, [](const std::string& key) { return key; });
  // With nothing queued the queue is drained from the start, and a take returns at once.
  EXPECT_TRUE(q.Drained());
  EXPECT_FALSE(q.Take("x"));
}

TEST(AheadQueue, SeveralThreadsMakeEachResultOnceAndKeepWithinTheWindow) {
  using Numbers = plat::AheadQueue<int, int>;
  constexpr int kCount = 100;
  constexpr int kWindow = 5;
  std::vector<int> keys(kCount);
  for (int i = 0; i < kCount; ++i) keys[std::size_t(i)] = i;
  std::mutex mutex;
  std::vector<int> madeCount(kCount, 0);
  int furthest = -1;                    // the furthest key begun
  std::vector<std::thread::id> makers;  // the threads that asked for a making function
  {
    Numbers q(
        keys,
        [&] {
          {
            const std::lock_guard<std::mutex> lock(mutex);
            makers.push_back(std::this_thread::get_id());
          }
          // This form of the constructor takes a function that gives each thread its own making
          // function. Both capture the locals by reference, so those are declared outside the
          // queue's scope.
          return Numbers::Make([&](const int& k) {
            {
              const std::lock_guard<std::mutex> lock(mutex);
              furthest = std::max(furthest, k);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard<std::mutex> lock(mutex);
            ++madeCount[std::size_t(k)];
            return k * 2;
          });
        },
        3, kWindow);
    for (int k = 0; k < kCount; ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));  // time to run ahead
      {
        const std::lock_guard<std::mutex> lock(mutex);
        // With k keys taken, nothing from k + 5 on may have been begun: before the first take only
        // 0 to 4 may be. The check has to precede Take(k), which moves the window on.
        ASSERT_LT(furthest, k + kWindow) << "with " << k << " taken";
      }
      EXPECT_EQ(q.Take(k), k * 2);
    }
    EXPECT_TRUE(q.Drained());
  }
  for (int k = 0; k < kCount; ++k) EXPECT_EQ(madeCount[std::size_t(k)], 1) << k;
  // One entry for each of the three threads: the outer function ran once on each of them and not
  // on the constructing thread.
  ASSERT_EQ(makers.size(), 3u);
  for (const std::thread::id& id : makers) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(AheadQueue, ATakeFarPastTheWindowIsMadeAll) {
  using Numbers = plat::AheadQueue<int, int>;
  Numbers q(
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, [] { return Numbers::Make([](const int& k) { return k + 100; }); }, 2, 2);
  // With a window of two, only keys 0 and 1 may be made ahead. Waiting for 8 must carry the making
  // past that limit, or this take would never return.
  EXPECT_EQ(q.Take(8), 108);
  EXPECT_EQ(q.Take(0), 100);
  EXPECT_EQ(q.Take(9), 109);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(q.Take(k), k + 100);
  EXPECT_TRUE(q.Drained());
}
