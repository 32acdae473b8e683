/*
 * Stores map texts compactly and keeps the map records in a doubly linked list whose links live
 * inside the records. A linked record owns itself through links_.self, so it stays alive until
 * Unlink moves that pointer out. While ForEach runs, removals only mark records, and the outermost
 * walk unlinks them at its end. Sorting and TitleLower share one lower-casing rule, so their
 * results agree.
 */
#include "catalogue/map_list.h"

#include <algorithm>

#include "catalogue/arena.h"
#include "platform/archive/zip_reader.h"

TMapList MapList;

// The last byte tells how the bytes before it are stored. "Abc" takes 4 bytes as Latin-1; a single
// character above 0xFF switches the whole text to UTF-16, 7 bytes for three units.
PackedText& PackedText::operator=(const QString& text) {
  bytes_.clear();
  if (text.isEmpty()) {
    bytes_.squeeze();
    return *this;
  }
  bool wide = false;
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) {
      wide = true;
      break;
    }
  }
  if (wide) {
    bytes_.reserve(text.size() * qsizetype(sizeof(char16_t)) + 1);
    bytes_.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    bytes_.append(kWide);
  } else {
    bytes_.reserve(text.size() + 1);
    bytes_.append(text.toLatin1());
    bytes_.append(kNarrow);
  }
  return *this;
}

PackedText PackedText::Mark() {
  static const char mark = kMark;
  PackedText p;
  // fromRawData doesn't copy, so the byte must be static to outlive each mark.
  p.bytes_ = QByteArray::fromRawData(&mark, 1);
  return p;
}

PackedText PackedText::Deflated(const QString& text, plat::Deflater& deflater) {
  PackedText p(text);
  // Only non-empty Latin-1 text is compressed; wide text stays as it is.
  if (p.bytes_.size() < 2 || p.bytes_.back() != kNarrow) return p;
  const QByteArray z = deflater.Deflate(p.bytes_.constData(), p.bytes_.size() - 1);
  // The compressed form is kept only when it is shorter, its tag byte included.
  if (z.isEmpty() || z.size() + 1 >= p.bytes_.size()) return p;
  QByteArray bytes;
  bytes.reserve(z.size() + 1);
  bytes.append(z);
  bytes.append(kDeflated);
  p.bytes_ = bytes;
  return p;
}

qsizetype PackedText::size() const {
  if (bytes_.isEmpty() || IsMark()) return 0;
  if (IsDeflated()) {
    // The deflated form puts the length in front, most significant byte first.
    const auto* b = reinterpret_cast<const uchar*>(bytes_.constData());
    // Read without decompressing: bytes 0, 0, 1, 44 give 256 + 44 = 300 characters.
    return qsizetype((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
  }
  return Wide() ? (bytes_.size() - 1) / 2 : bytes_.size() - 1;
}

QString PackedText::Text() const {
  if (bytes_.isEmpty() || IsMark()) return {};
  if (IsDeflated())
    return QString::fromLatin1(qUncompress(reinterpret_cast<const uchar*>(bytes_.constData()), bytes_.size() - 1));
  const qsizetype n = bytes_.size() - 1;
  if (!Wide()) return QString::fromLatin1(bytes_.constData(), n);
  return QString(reinterpret_cast<const QChar*>(bytes_.constData()), n / qsizetype(sizeof(char16_t)));
}

TMaps::TMaps() : categories(std::make_shared<std::vector<int>>(kCategoryCount + 2, 0)) {}

// MapList keeps the new record alive even if the caller drops the returned pointer.
std::shared_ptr<TMaps> TMaps::New() {
  struct Made : TMaps {};
  std::shared_ptr<TMaps> record = std::make_shared<Made>();
  MapList.Append(record);
  return record;
}

namespace {
// Maps one UTF-16 unit to one unit, so lower-casing never changes a text's length.
char16_t LowerUnit(char16_t u) {
  if (u >= 'A' && u <= 'Z') return char16_t(u + 32);
  if (u == 0x130) return u'i';  // its simple mapping; Qt gives only the full one ("i" and a combining dot)
  if (u >= 0xC0) return char16_t(QChar::toLower(char32_t(u)));
  return u;
}

// The two titles compared as their lower-case forms, without making them.
int CompareLowered(const QString& a, const QString& b) {
  // When the shared part is equal, the shorter title comes first: "base" before "base2".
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

// A marked briefing isn't stored; it is parsed from the arena text at each call.
QString TMaps::Briefing() const { return briefing.text_.IsMark() ? ArenaBriefing(arenatext) : briefing.text_.Text(); }

int TMaps::compare(const TMaps& other) const { return CompareLowered(title, other.title); }

void TMaps::Remove() { MapList.Remove(this); }

TMapList::~TMapList() {
  // With the walk count at zero, Clear unlinks the records instead of only marking them.
  walking_ = 0;
  Clear();
}

// A record removed during a walk still has its list set, so it can't be appended again until that
// walk has ended.
void TMapList::Append(Record record) {
  // A record stands in one list, once.
  if (!record || record->links_.list != nullptr) return;
  TMaps* r = record.get();
  TMapLinks& l = r->links_;
  l.list = this;
  r->removed_ = false;
  l.prev = tail_;
  l.next = nullptr;
  l.self = std::move(record);
  if (tail_)
    tail_->links_.next = r;
  else
    head_ = r;
  tail_ = r;
  count_ += 1;
}

// Leaves count_ alone, because Remove and Clear have already adjusted it.
void TMapList::Unlink(TMaps* r) const {
  TMapLinks& l = r->links_;
  if (l.prev)
    l.prev->links_.next = l.next;
  else
    head_ = l.next;
  if (l.next)
    l.next->links_.prev = l.prev;
  else
    tail_ = l.prev;
  l.prev = l.next = nullptr;
  l.list = nullptr;
  r->removed_ = false;
  // Last: this may release the record.
  const Record drop = std::move(l.self);
}

bool TMapList::Remove(const TMaps* record) {
  // The removed_ test makes a second removal during a walk return false, so count_ drops only
  // once.
  if (!record || record->links_.list != this || record->removed_) return false;
  TMaps* r = const_cast<TMaps*>(record);
  count_ -= 1;
  if (walking_ > 0) {
    // A walk may stand on this record: it is unlinked once the walk is over.
    r->removed_ = true;
    pendingErase_ = true;
  } else {
    Unlink(r);
  }
  return true;
}

void TMapList::Clear() {
  count_ = 0;
  if (walking_ > 0) {
    for (TMaps* r = head_; r; r = r->links_.next) r->removed_ = true;
    pendingErase_ = true;
    return;
  }
  while (head_) Unlink(head_);
}

TMapList::Record TMapList::First() const {
  for (TMaps* r = head_; r; r = r->links_.next)
    if (!r->removed_) return r->links_.self;
  return nullptr;
}

TMapList::Record TMapList::Last() const {
  for (TMaps* r = tail_; r; r = r->links_.prev)
    if (!r->removed_) return r->links_.self;
  return nullptr;
}

void TMapList::EraseRemoved() const {
  for (TMaps* r = head_; r;) {
    // Fetched first, since Unlink clears the links and may free the record.
    TMaps* next = r->links_.next;
    if (r->removed_) Unlink(r);
    r = next;
  }
  pendingErase_ = false;
}

void TMapList::ForEach(const std::function<void(const Record&)>& visit) const {
  ++walking_;
  try {
    // Records are only marked while a walk runs, so the links stay valid; records appended
    // meanwhile are reached as well.
    for (TMaps* r = head_; r; r = r->links_.next) {
      if (r->removed_) continue;
      // This extra owner keeps the record alive throughout the visit.
      const Record keep = r->links_.self;
      visit(keep);
    }
  } catch (...) {
    // Walks can nest; only the last one to finish unlinks the marked records. An exception must
    // lower the count too, or later removals would stay pending.
    if (--walking_ == 0 && pendingErase_) EraseRemoved();
    throw;
  }
  if (--walking_ == 0 && pendingErase_) EraseRemoved();
}

std::vector<TMapList::Record> TMapList::Records() const {
  std::vector<Record> out;
  out.reserve(size_t(count_));
  for (TMaps* r = head_; r; r = r->links_.next)
    if (!r->removed_) out.push_back(r->links_.self);
  return out;
}

// Orders by title without regard to case; the stable sort leaves equal titles such as "Base" and
// "BASE" in their earlier order.
void TMapList::Sort() {
  if (walking_ > 0) return;  // never reorder under a running walk
  std::vector<TMaps*> order;
  order.reserve(size_t(count_));
  for (TMaps* r = head_; r; r = r->links_.next) order.push_back(r);
  std::stable_sort(order.begin(), order.end(),
                   [](const TMaps* a, const TMaps* b) { return CompareLowered(a->title, b->title) < 0; });
  // Only the links are rebuilt; self and count_ stay valid because the same records remain.
  head_ = tail_ = nullptr;
  for (TMaps* r : order) {
    r->links_.prev = tail_;
    r->links_.next = nullptr;
    if (tail_)
      tail_->links_.next = r;
    else
      head_ = r;
    tail_ = r;
  }
}
