/*
 * Keeps the map records in one ordered list that can be changed while it is being walked. ForEach
 * counts the running walks in walking_; as long as one runs, Remove and Clear only mark entries,
 * and the outermost walk erases the marked ones when it ends. Until then the other readers pass
 * over marked entries. Sort orders by the same lowered titles as TMaps::compare.
 */
#include "catalogue/map_list.h"

#include <algorithm>

TMapList MapList;

TMaps::TMaps() : categories(std::make_shared<std::vector<int>>(kCategoryCount + 2, 0)) {}

std::shared_ptr<TMaps> TMaps::New() {
  // The constructor is protected, which make_shared cannot call; a local derived type can.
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
// Plain code unit order; when one text begins with the other, the shorter comes first, so "abc"
// precedes "abcd".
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

// The list may hold the last reference, so the record may be gone when this returns unless the
// caller keeps its own.
void TMaps::Remove() { MapList.Remove(this); }

void TMapList::Append(Record record) {
  if (record) entries_.push_back(Entry{std::move(record), false});
}

bool TMapList::Remove(const TMaps* record) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Marked entries are passed over, so a record removed and appended again during a walk is
    // found at its live entry.
    if (it->removed || it->record.get() != record) continue;
    if (walking_ > 0) {
      // A walk may stand on this entry: drop it once the walk is over.
      it->removed = true;
      pendingErase_ = true;
    } else {
      entries_.erase(it);
    }
    return true;
  }
  return false;
}

void TMapList::Clear() {
  if (walking_ > 0) {
    for (Entry& e : entries_) e.removed = true;
    pendingErase_ = true;
  } else {
    entries_.clear();
  }
}

int TMapList::Count() const {
  int n = 0;
  for (const Entry& e : entries_) n += e.removed ? 0 : 1;
  return n;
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
    // An exception must lower the count too: left above 0, it would make Sort do nothing and later
    // removals only mark.
    if (--walking_ == 0 && pendingErase_) EraseRemoved();
    throw;
  }
  // With nested walks only the last one to end erases, as an outer one may still stand on a marked
  // entry.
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
  // Each title is lowered once here instead of at every comparison. The braces below evaluate left
  // to right, so the key is read before the entry is moved away.
  struct Keyed {
    QString key;
    Entry entry;
  };
  std::vector<Keyed> items;
  items.reserve(entries_.size());
  for (Entry& e : entries_)
    if (!e.removed) items.push_back(Keyed{TitleLower(e.record->title), std::move(e)});
  std::stable_sort(items.begin(), items.end(),
                   [](const Keyed& a, const Keyed& b) { return CompareLowered(a.key, b.key) < 0; });
  entries_.clear();
  for (Keyed& k : items) entries_.push_back(std::move(k.entry));
}
