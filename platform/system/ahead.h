#pragma once
// Work started ahead of its use: a thread of its own makes one result per key, in the order of
// the keys, while the thread that needs them goes on with other things. Each result is taken
// once; taking it waits until it is made. The making function must not touch anything the
// taking thread changes meanwhile.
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

  AheadQueue(std::vector<Key> keys, Make make) : shared_(std::make_shared<Shared>()) {
    shared_->entries.reserve(keys.size());
    for (Key& k : keys) shared_->entries.push_back(Entry{std::move(k), {}, false, false});
    // The thread holds the shared part itself: results stay valid whoever lets go first.
    worker_ = std::thread([s = shared_, make = std::move(make)] {
      for (std::size_t i = 0;; ++i) {
        Key key;
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          if (i >= s->entries.size() || s->stopping) return;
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

  // Results not yet made are not made; one being made is waited for.
  ~AheadQueue() {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->stopping = true;
    }
    if (worker_.joinable()) worker_.join();
  }

  AheadQueue(const AheadQueue&) = delete;
  AheadQueue& operator=(const AheadQueue&) = delete;

  // The result made for the first untaken entry of this key, waiting for it; nothing when the
  // key was not queued or all its entries are taken.
  std::optional<Result> Take(const Key& key) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    for (Entry& e : shared_->entries) {
      if (e.taken || !(e.key == key)) continue;
      e.taken = true;
      shared_->changed.wait(lock, [&e] { return e.done; });
      std::optional<Result> r(std::move(e.result));
      e.result = Result{};
      return r;
    }
    return std::nullopt;
  }

  // Whether every entry has been taken.
  bool Drained() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const Entry& e : shared_->entries)
      if (!e.taken) return false;
    return true;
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
    bool stopping = false;
  };
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace plat
