#pragma once
// The map record and the one ordered list of all map records.
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/state.h"
#include "platform/image/image.h"

// The id of a record that the last list refresh did not list: no list-box index (0 and up,
// or -1 for an emptied selection) can equal it.
constexpr int kUnlistedId = std::numeric_limits<int>::min();

class TMaps {
 public:
  // Creates a record with the start values and appends it to the end of MapList.
  static std::shared_ptr<TMaps> New();
  virtual ~TMaps() = default;

  QString mappath;
  QString fileName;
  QString pk3name;
  QString mapname;
  QString arenatext;
  QString briefing;
  int x = 0;
  int y = 0;
  int timelimit = 0;
  QString title;
  // Levelshot and command map as found, held compressed between selections.
  plat::StoredImage image;
  plat::StoredImage commandmap;
  int id = 0;
  int org = 0;
  float dx = 0.0f;
  float dy = 0.0f;
  CategoryFlags categories;  // kCategoryCount + 2 entries; 1 to kCategoryCount hold the category flags
  int bots = 0;
  std::array<QString, 3> nav;  // "W", "S", "G" or empty

  // 1 when this title comes after the other's, -1 before, 0 equal; titles compared lower-cased.
  int compare(const TMaps& other) const;
  // Takes this record (by identity) out of MapList.
  void Remove();

 protected:
  TMaps();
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

 private:
  struct Entry {
    Record record;
    bool removed = false;
  };
  void EraseRemoved() const;
  mutable std::list<Entry> entries_;
  // Where each record stands, so that taking one out needs no search of the list.
  std::unordered_map<const TMaps*, std::list<Entry>::iterator> index_;
  int count_ = 0;
  mutable int walking_ = 0;
  mutable bool pendingErase_ = false;
};

extern TMapList MapList;
