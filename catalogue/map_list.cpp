#include "catalogue/map_list.h"

#include <algorithm>

TMapList MapList;

TMaps::TMaps() : categories(std::make_shared<std::vector<int>>(kCategoryCount + 2, 0)) {}

std::shared_ptr<TMaps> TMaps::New() {
  struct Made : TMaps {};
  std::shared_ptr<TMaps> record = std::make_shared<Made>();
  MapList.Append(record);
  return record;
}

QString TitleLower(const QString& title) {
  QString out = title;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
      c = QChar(char16_t(u + 32));
    else if (u == 0x130)
      c = QChar(u'i');  // its simple mapping; Qt gives only the full one ("i" and a combining dot)
    else if (u >= 0xC0)
      c = QChar(char16_t(QChar::toLower(char32_t(u))));
  }
  return out;
}

namespace {
int CompareLowered(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
}  // namespace

int TMaps::compare(const TMaps& other) const { return CompareLowered(TitleLower(title), TitleLower(other.title)); }

void TMaps::Remove() { MapList.Remove(this); }

void TMapList::Append(Record record) {
  // A record stands in the list once.
  if (!record || index_.count(record.get()) != 0) return;
  const TMaps* key = record.get();
  entries_.push_back(Entry{std::move(record), false});
  index_.emplace(key, std::prev(entries_.end()));
  count_ += 1;
}

bool TMapList::Remove(const TMaps* record) {
  const auto found = index_.find(record);
  if (found == index_.end()) return false;
  const auto it = found->second;
  index_.erase(found);
  count_ -= 1;
  if (walking_ > 0) {
    // A walk may stand on this entry: drop it once the walk is over.
    it->removed = true;
    pendingErase_ = true;
  } else {
    entries_.erase(it);
  }
  return true;
}

void TMapList::Clear() {
  index_.clear();
  count_ = 0;
  if (walking_ > 0) {
    for (Entry& e : entries_) e.removed = true;
    pendingErase_ = true;
  } else {
    entries_.clear();
  }
}

TMapList::Record TMapList::First() const {
  for (const Entry& e : entries_)
    if (!e.removed) return e.record;
  return nullptr;
}

TMapList::Record TMapList::Last() const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (!it->removed) return it->record;
  return nullptr;
}

void TMapList::EraseRemoved() const {
  entries_.remove_if([](const Entry& e) { return e.removed; });
  pendingErase_ = false;
}

void TMapList::ForEach(const std::function<void(const Record&)>& visit) const {
  ++walking_;
  try {
    // Entries are only marked while a walk runs, so the iterators stay valid; entries
    // appended meanwhile are reached as well.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->removed) continue;
      const Record keep = it->record;
      visit(keep);
    }
  } catch (...) {
    if (--walking_ == 0 && pendingErase_) EraseRemoved();
    throw;
  }
  if (--walking_ == 0 && pendingErase_) EraseRemoved();
}

std::vector<TMapList::Record> TMapList::Records() const {
  std::vector<Record> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_)
    if (!e.removed) out.push_back(e.record);
  return out;
}

void TMapList::Sort() {
  if (walking_ > 0) return;  // never reorder under a running walk
  // The entries are moved into order, not copied: every iterator, and so the index, stays true.
  std::vector<std::pair<QString, std::list<Entry>::iterator>> keyed;
  keyed.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) keyed.emplace_back(TitleLower(it->record->title), it);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return CompareLowered(a.first, b.first) < 0; });
  for (auto& k : keyed) entries_.splice(entries_.end(), entries_, k.second);
}
