#pragma once
// The map record and the one ordered list of all map records.
#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "base/state.h"
#include "platform/image/image.h"

namespace plat {
class Deflater;
}

// The id of a record that the last list refresh did not list: no list-box index (0 and up,
// or -1 for an emptied selection) can equal it.
constexpr int kUnlistedId = std::numeric_limits<int>::min();

// A text the record keeps for the whole run, in little memory: one byte a character while
// every character is below 256 (an arena text always is: one character per byte of its
// file), else as UTF-16. Reads back exactly the text it was given. The last byte held says
// which of the two it is, so the text costs no more than its one buffer.
class PackedText {
 public:
  PackedText() = default;
  PackedText(const QString& text) { *this = text; }  // NOLINT(google-explicit-constructor): it is a text
  PackedText& operator=(const QString& text);
  operator QString() const { return Text(); }  // NOLINT(google-explicit-constructor)
  QString Text() const;
  bool isEmpty() const { return bytes_.isEmpty(); }
  qsizetype size() const;
  friend bool operator==(const PackedText& a, const QString& b) { return a.Text() == b; }
  friend bool operator==(const QString& a, const PackedText& b) { return a == b.Text(); }
  friend bool operator<(const PackedText& a, const PackedText& b) { return a.Text() < b.Text(); }
  // The text kept deflated when that is smaller: for a long text that is read seldom.
  static PackedText Deflated(const QString& text, plat::Deflater& deflater);
  // A mark that holds no text and is no empty text either, for a text to be found elsewhere.
  // It takes no buffer of its own.
  static PackedText Mark();
  bool IsMark() const { return bytes_.size() == 1 && bytes_.front() == kMark; }
  bool IsDeflated() const { return bytes_.size() > 1 && bytes_.back() == kDeflated; }

 private:
  static constexpr char kNarrow = 0, kWide = 1, kMark = 2, kDeflated = 3;
  bool Wide() const { return !bytes_.isEmpty() && bytes_.back() == kWide; }
  QByteArray bytes_;  // the characters, then kNarrow or kWide; empty for the empty text
};

// The record's cleaned briefing. The parsing leaves it to the arena text, which the record
// keeps anyway and which gives the same briefing again whenever it is read
// (TMaps::Briefing()), so that it is not kept twice; a briefing given otherwise is kept as it
// is. It is read only through the record, which has the arena text.
class BriefingText {
 public:
  BriefingText& operator=(const QString& text) {
    text_ = text;
    return *this;
  }
  // From now on the briefing is what the record's arena text gives.
  void FromArenaText() { text_ = PackedText::Mark(); }
  bool isEmpty() const { return text_.isEmpty(); }

 private:
  friend class TMaps;
  PackedText text_;  // the briefing, or the mark: the arena text gives it
};

// A picture that the record may keep between selections: most records never keep one, so it
// costs a pointer until it does.
class HeldImage {
 public:
  HeldImage() = default;
  HeldImage(const HeldImage& other) { *this = other; }
  HeldImage(HeldImage&&) noexcept = default;
  HeldImage& operator=(const HeldImage& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<plat::StoredImage>(*other.held_) : nullptr;
    return *this;
  }
  HeldImage& operator=(HeldImage&&) noexcept = default;
  HeldImage& operator=(plat::StoredImage image) {
    held_ = image ? std::make_unique<plat::StoredImage>(std::move(image)) : nullptr;
    return *this;
  }
  explicit operator bool() const { return held_ && bool(*held_); }
  void reset() { held_.reset(); }
  plat::ImageRef Unpack() const { return held_ ? held_->Unpack() : nullptr; }
  plat::ImageRef Shared() const { return held_ ? held_->Shared() : nullptr; }
  qsizetype HeldBytes() const { return held_ ? held_->HeldBytes() : 0; }

 private:
  std::unique_ptr<plat::StoredImage> held_;
};

// The three navigation flags, each "W", "S", "G" or empty as the Parts name them, kept as one
// character each.
class NavTexts {
 public:
  class Entry {
   public:
    Entry(NavTexts& owner, size_t i) : owner_(owner), i_(i) {}
    Entry& operator=(const QString& text) {
      owner_.Set(i_, text);
      return *this;
    }
    operator QString() const { return owner_.Get(i_); }  // NOLINT(google-explicit-constructor): it is a text
    bool operator==(QLatin1String text) const { return owner_.Get(i_) == text; }
    bool operator==(const QString& text) const { return owner_.Get(i_) == text; }
    QString operator+(const QString& text) const { return owner_.Get(i_) + text; }
    QString operator+(const char* text) const { return owner_.Get(i_) + QString::fromUtf8(text); }

   private:
    NavTexts& owner_;
    size_t i_;
  };

  NavTexts() = default;
  NavTexts(const std::array<QString, 3>& texts) { *this = texts; }  // NOLINT(google-explicit-constructor)
  NavTexts& operator=(const std::array<QString, 3>& texts) {
    for (size_t i = 0; i < 3; ++i) Set(i, texts[i]);
    return *this;
  }
  QString operator[](size_t i) const { return Get(i); }
  Entry operator[](size_t i) { return Entry(*this, i); }
  std::array<QString, 3> Texts() const { return {Get(0), Get(1), Get(2)}; }
  // Walks the three texts.
  struct Iterator {
    const NavTexts* owner;
    size_t i;
    QString operator*() const { return owner->Get(i); }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i != o.i; }
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, 3}; }

 private:
  QString Get(size_t i) const { return i < 3 && flags_[i] != 0 ? QString(QChar(flags_[i])) : QString(); }
  // A text other than one character below 256 does not occur: it is kept as its first character.
  void Set(size_t i, const QString& text) {
    if (i < 3) flags_[i] = text.isEmpty() ? 0 : quint8(text.at(0).unicode() & 0xFF);
  }
  std::array<quint8, 3> flags_{};
};

class TMapList;
class TMaps;

// Where a record stands in its list. The links live in the record, so that the list costs no
// allocation of its own per record; a copy of a record stands in no list.
struct TMapLinks {
  TMapLinks() = default;
  TMapLinks(const TMapLinks&) {}
  // A record's place in its list is not copied with it.
  TMapLinks& operator=(const TMapLinks& other) {
    if (this == &other) return *this;  // nothing is copied either way
    return *this;
  }
  std::shared_ptr<TMaps> self;  // the list's hold on the record
  TMaps* prev = nullptr;
  TMaps* next = nullptr;
  const TMapList* list = nullptr;
};

class TMaps {
 public:
  // Creates a record with the start values and appends it to the end of MapList.
  static std::shared_ptr<TMaps> New();
  ~TMaps() = default;

  QString mappath;
  PackedText fileName;
  QString pk3name;
  QString mapname;
  PackedText arenatext;
  BriefingText briefing;
  int x = 0;
  int y = 0;
  int timelimit = 0;
  QString title;
  // Levelshot and command map as found, held compressed between selections.
  HeldImage image;
  HeldImage commandmap;
  int id = 0;
  int org = 0;
  float dx = 0.0f;
  float dy = 0.0f;
  CategoryFlags categories;  // kCategoryCount + 2 entries; 1 to kCategoryCount hold the category flags
  int bots = 0;
  NavTexts nav;  // "W", "S", "G" or empty

  // The briefing as the record holds it: see BriefingText.
  QString Briefing() const;
  // 1 when this title comes after the other's, -1 before, 0 equal; titles compared lower-cased.
  int compare(const TMaps& other) const;
  // Takes this record (by identity) out of MapList.
  void Remove();

 protected:
  TMaps();

 private:
  friend class TMapList;
  bool removed_ = false;  // taken out of its list during a walk, unlinked when the walk is over
  TMapLinks links_;
};

// Lower case as the list order uses it: A to Z, and each code unit from U+00C0 upward by
// its simple lower-case mapping.
QString TitleLower(const QString& title);

class TMapList {
 public:
  using Record = std::shared_ptr<TMaps>;

  void Append(Record record);
  // Takes the record out by identity; false when it was not in the list.
  bool Remove(const TMaps* record);
  void Clear();
  int Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  Record First() const;
  Record Last() const;
  // Visits the records front to back. The visitor may remove any record, the one it was
  // given included; the walk goes on with the next record still in the list.
  void ForEach(const std::function<void(const Record&)>& visit) const;
  // The records in list order, for range-for loops that change nothing in the list.
  std::vector<Record> Records() const;
  // Stable sort, ascending by compare.
  void Sort();

  ~TMapList();
  TMapList() = default;
  TMapList(const TMapList&) = delete;
  TMapList& operator=(const TMapList&) = delete;

 private:
  void Unlink(TMaps* record) const;
  void EraseRemoved() const;
  mutable TMaps* head_ = nullptr;
  mutable TMaps* tail_ = nullptr;
  int count_ = 0;
  mutable int walking_ = 0;
  mutable bool pendingErase_ = false;
};

extern TMapList MapList;
