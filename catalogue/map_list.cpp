#include "catalogue/map_list.h"

#include <algorithm>

TMapList MapList;

PackedText& PackedText::operator=(const QString& text) {
  wide_ = false;
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) {
      wide_ = true;
      break;
    }
  }
  if (wide_)
    bytes_ = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
  else
    bytes_ = text.toLatin1();
  return *this;
}

QString PackedText::Text() const {
  if (!wide_) return QString::fromLatin1(bytes_);
  return QString(reinterpret_cast<const QChar*>(bytes_.constData()), bytes_.size() / qsizetype(sizeof(char16_t)));
}

TMaps::TMaps() : categories(std::make_shared<std::vector<int>>(kCategoryCount + 2, 0)) {}

std::shared_ptr<TMaps> TMaps::New() {
  struct Made : TMaps {};
  std::shared_ptr<TMaps> record = std::make_shared<Made>();
  MapList.Append(record);
  return record;
}

namespace {
char16_t LowerUnit(char16_t u) {
  if (u >= 'A' && u <= 'Z') return char16_t(u + 32);
  if (u == 0x130) return u'i';  // its simple mapping; Qt gives only the full one ("i" and a combining dot)
  if (u >= 0xC0) return char16_t(QChar::toLower(char32_t(u)));
  return u;
}

// The two titles compared as their lower-case forms, without making them.
int CompareLowered(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = LowerUnit(a[i].unicode()), y = LowerUnit(b[i].unicode());
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
}  // namespace

QString TitleLower(const QString& title) {
  QString out = title;
  for (QChar& c : out) c = QChar(LowerUnit(c.unicode()));
  return out;
}

int TMaps::compare(const TMaps& other) const { return CompareLowered(title, other.title); }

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
  std::vector<std::list<Entry>::iterator> order;
  order.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) order.push_back(it);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return CompareLowered(a->record->title, b->record->title) < 0;
  });
  for (auto& it : order) entries_.splice(entries_.end(), entries_, it);
}
