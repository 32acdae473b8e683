#pragma once
// Work started ahead of its use: threads of its own make one result per key, in the order of
// the keys, while the thread that needs them goes on with other things. Each result is taken
// once; taking it waits until it is made. The making function must not touch anything the
// taking thread changes meanwhile.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace plat {

template <typename Key, typename Result>
class AheadQueue {
 public:
  using Make = std::function<Result(const Key&)>;

  AheadQueue(std::vector<Key> keys, Make make)
      : AheadQueue(
            std::move(keys), [make = std::move(make)] { return make; }, 1, 0) {}

  // `threads` threads make the results, in key order between them, each with the making
  // function that `makeFor` gives it on that thread (so that it may keep state of its own).
  // With a `window`, no result is made that many entries or more past the first untaken one,
  // unless a take waits for it: results made and not taken stay few.
  AheadQueue(std::vector<Key> keys, const std::function<Make()>& makeFor, unsigned threads, std::size_t window)
      : shared_(std::make_shared<Shared>()) {
    shared_->entries.reserve(keys.size());
    for (Key& k : keys) shared_->entries.push_back(Entry{std::move(k), {}, false, false});
    shared_->window = window;
    // The threads hold the shared part themselves: results stay valid whoever lets go first.
    for (unsigned t = 0; t < std::max(threads, 1u); ++t)
      workers_.emplace_back([s = shared_, makeFor] {
        const Make make = makeFor();
        for (;;) {
          std::size_t i = 0;
          Key key;
          {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->changed.wait(lock, [&s] { return s->stopping || s->next >= s->entries.size() || s->Open(s->next); });
            if (s->stopping || s->next >= s->entries.size()) return;
            i = s->next++;
            key = s->entries[i].key;
          }
          Result made = make(key);
          std::lock_guard<std::mutex> lock(s->mutex);
          s->entries[i].result = std::move(made);
          s->entries[i].done = true;
          s->changed.notify_all();
        }
      });
  }

  // Results not yet made are not made; those being made are waited for.
  ~AheadQueue() {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->stopping = true;
    }
    shared_->changed.notify_all();
    for (std::thread& w : workers_)
      if (w.joinable()) w.join();
  }

  AheadQueue(const AheadQueue&) = delete;
  AheadQueue& operator=(const AheadQueue&) = delete;

  // The result made for the first untaken entry of this key, waiting for it; nothing when the
  // key was not queued or all its entries are taken. Taken in key order, each take finds its
  // entry at once.
  std::optional<Result> Take(const Key& key) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Shared& s = *shared_;
    for (std::size_t i = s.firstUntaken; i < s.entries.size(); ++i) {
      Entry& e = s.entries[i];
      if (e.taken || !(e.key == key)) continue;
      e.taken = true;
      s.reach = std::max(s.reach, i + 1);
      while (s.firstUntaken < s.entries.size() && s.entries[s.firstUntaken].taken) ++s.firstUntaken;
      s.changed.notify_all();
      s.changed.wait(lock, [&e] { return e.done; });
      std::optional<Result> r(std::move(e.result));
      e.result = Result{};
      return r;
    }
    return std::nullopt;
  }

  // Whether every entry has been taken.
  bool Drained() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->firstUntaken >= shared_->entries.size();
  }

 private:
  struct Entry {
    Key key;
    Result result;
    bool done;
    bool taken;
  };
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    std::size_t next = 0;          // the first entry no thread has begun
    std::size_t firstUntaken = 0;  // entries before it are all taken
    std::size_t reach = 0;         // entries before it are waited for or taken
    std::size_t window = 0;
    bool stopping = false;
    bool Open(std::size_t i) const { return window == 0 || i < firstUntaken + window || i < reach; }
  };
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
};

}  // namespace plat
