// The zip reader on real archives written by the tests' own writer, and on damaged ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <optional>

#include "platform/archive/zip_reader.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

// Checks the zip reader against archives built on the spot: the fixture writes a small three-entry
// archive into a temporary folder, and a test opens it, or a copy whose bytes it has cut or
// patched. Damage is made by finding a name or signature in the raw bytes and overwriting fields
// at fixed offsets from it, so the rest of the archive stays valid and the reader's answer can be
// tied to that one change. Many tests then read an undamaged entry through the same reader, to
// show that a refusal does not spoil it. The deflater's test at the end needs no archive and
// compares its output with Qt's own inflation.
class ZipReaderTest : public ::testing::Test {
 protected:
  // The entries cover a short text, a large body under a mixed-case name, and an entry with no
  // data. A fatal failure here keeps the test body from running.
  void SetUp() override {
    path_ = dir_.File("oasis.pk3");
    ASSERT_TRUE(testing_support::WriteZip(path_, {{"scripts/oasis.arena", "{ longname \"Oasis\" }"},
                                                  {"maps/Oasis.BSP", QByteArray(100000, 'b')},
                                                  {"levelshots/oasis.tga", QByteArray()}}));
  }
  // Reads the file anew and returns the caller's own array, so a test can patch it without
  // touching the archive on disk.
  QByteArray Bytes() { return dir_.Read("oasis.pk3"); }
  testing_support::TempFolder dir_;
  QString path_;
};

TEST_F(ZipReaderTest, VisitsStoredNamesInOrder) {
  plat::ZipReader zip;
  EXPECT_FALSE(zip.IsOpen());
  ASSERT_TRUE(zip.Open(path_));
  EXPECT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.Path(), path_);
  QStringList names;
  // The callback's result steers the walk: true goes on to the next entry, false ends it.
  zip.ForEachEntry([&](const QString& n) {
    names << n;
    return true;
  });
  EXPECT_EQ(names, QStringList({"scripts/oasis.arena", "maps/Oasis.BSP", "levelshots/oasis.tga"}));
  names.clear();
  zip.ForEachEntry([&](const QString& n) {
    names << n;
    return false;  // stops at once
  });
  EXPECT_EQ(names.size(), 1);
}

TEST_F(ZipReaderTest, ExtractsByNameWithoutRegardToCase) {
  plat::ZipReader zip;
  ASSERT_TRUE(zip.Open(path_));
  // "?" is no entry's content, so a missing entry fails the comparison instead of passing for an
  // empty one. The empty levelshot below depends on this.
  EXPECT_EQ(zip.Extract("SCRIPTS/OASIS.ARENA").value_or("?"), "{ longname \"Oasis\" }");
  EXPECT_EQ(zip.Extract("maps/oasis.bsp").value_or("?").size(), 100000);
  EXPECT_EQ(zip.Extract("levelshots/oasis.tga").value_or("?"), QByteArray());
  EXPECT_FALSE(zip.Extract("maps/radar.bsp").has_value());
  EXPECT_TRUE(zip.HasEntryNoCase("Maps/Oasis.bsp"));
  // The whole stored path has to match; the file name alone, without "maps/", is not enough.
  EXPECT_FALSE(zip.HasEntryNoCase("oasis.bsp"));
}

TEST_F(ZipReaderTest, NoArchiveOpenIsANormalState) {
  plat::ZipReader zip;
  EXPECT_FALSE(zip.Extract("scripts/oasis.arena").has_value());
  int visits = 0;
  // The comma operator counts the visit and then returns true, so the walk would go on if there
  // were anything to visit.
  zip.ForEachEntry([&](const QString&) { return ++visits, true; });
  EXPECT_EQ(visits, 0);
  ASSERT_TRUE(zip.Open(path_));
  zip.Close();
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_FALSE(zip.Extract("scripts/oasis.arena").has_value());
  // A second Close on a reader already closed must do no harm.
  zip.Close();
}

TEST_F(ZipReaderTest, OpeningAnotherClosesTheFirst) {
  const QString other = dir_.File("radar.pk3");
  ASSERT_TRUE(testing_support::WriteZip(other, {{"scripts/radar.arena", "r"}}));
  plat::ZipReader zip;
  ASSERT_TRUE(zip.Open(path_));
  // Opened with no Close in between: the reader has to let go of the first archive by itself.
  ASSERT_TRUE(zip.Open(other));
  EXPECT_FALSE(zip.Extract("scripts/oasis.arena").has_value());
  EXPECT_EQ(zip.Extract("scripts/radar.arena").value_or("?"), "r");
}

TEST_F(ZipReaderTest, NonZipsDoNotOpen) {
  plat::ZipReader zip;
  ASSERT_TRUE(dir_.Write("text.pk3", "this is no archive at all, only text"));
  // The same reader goes through these failures in turn, and none of them may leave it open.
  EXPECT_FALSE(zip.Open(dir_.File("text.pk3")));
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_FALSE(zip.Open(dir_.File("missing.pk3")));
  EXPECT_FALSE(zip.Open(dir_.Path()));  // a folder
  ASSERT_TRUE(dir_.Write("empty.pk3", QByteArray()));
  EXPECT_FALSE(zip.Open(dir_.File("empty.pk3")));
}

TEST_F(ZipReaderTest, TruncatedArchiveFailsWithoutCrashing) {
  const QByteArray whole = Bytes();
  // The cuts fall inside the end record, in the middle of the archive, and just after the first
  // local header's 30 fixed bytes. Whether a cut archive opens is left to the reader; what counts
  // is that it does not crash and never hands out a shortened entry.
  for (const int keep : {int(whole.size()) - 10, int(whole.size()) / 2, 30}) {
    ASSERT_TRUE(dir_.Write("cut.pk3", whole.left(keep)));
    plat::ZipReader zip;
    if (!zip.Open(dir_.File("cut.pk3"))) continue;  // the directory at the end is gone
    zip.ForEachEntry([](const QString&) { return true; });
    const auto bsp = zip.Extract("maps/oasis.bsp");
    if (bsp) {
      EXPECT_EQ(bsp->size(), 100000);
    }
  }
}

TEST_F(ZipReaderTest, DamagedDataIsRefused) {
  QByteArray bytes = Bytes();
  // The big entry's compressed data follows its local header; flip bytes in the middle of it.
  const qsizetype at = bytes.indexOf("maps/Oasis.BSP") + 14 + 20;
  // Had the name not been found, indexOf would give -1 and the sum would be 33, which this check
  // stops before foreign bytes are flipped.
  ASSERT_GT(at, 40);
  // XOR with a nonzero value is sure to change each of the eight bytes, while the length, and so
  // every offset in the archive, stays the same.
  for (int i = 0; i < 8; ++i) bytes[at + i] = char(bytes[at + i] ^ 0x5a);
  ASSERT_TRUE(dir_.Write("bad.pk3", bytes));
  plat::ZipReader zip;
  // Opening still succeeds because the central directory is intact; the damage shows only when the
  // entry is inflated.
  ASSERT_TRUE(zip.Open(dir_.File("bad.pk3")));
  EXPECT_FALSE(zip.Extract("maps/oasis.bsp").has_value());
  EXPECT_EQ(zip.Extract("scripts/oasis.arena").value_or("?"), "{ longname \"Oasis\" }");
  // Filled beforehand so that the check below proves a failed call empties the buffer rather than
  // leaving old content in it.
  QByteArray out("left over");
  EXPECT_FALSE(zip.ExtractInto("maps/oasis.bsp", out));
  EXPECT_TRUE(out.isEmpty());
  ASSERT_TRUE(zip.ExtractInto("scripts/oasis.arena", out));
  EXPECT_EQ(out, "{ longname \"Oasis\" }");
}

// Central directory entry: signature PK\1\2, CRC at offset 16, uncompressed size at 24.
void SetCentralField(QByteArray& bytes, const QByteArray& name, int field, quint32 value) {
  qsizetype pos = 0;
  // Walks from one central signature to the next. The name follows the 46 fixed bytes of an entry,
  // and only as many bytes as the given name has are compared, so the first entry that begins with
  // it is patched.
  while ((pos = bytes.indexOf("PK\x01\x02", pos)) >= 0) {
    if (bytes.mid(pos + 46, name.size()) == name) {
      // Zip fields are little-endian: 0x12345678 is written as 78 56 34 12.
      for (int i = 0; i < 4; ++i) bytes[pos + field + i] = char((value >> (8 * i)) & 0xff);
      return;
    }
    // Steps past the signature just seen; otherwise indexOf would find the same one forever.
    pos += 4;
  }
  // FAIL returns from this function only, which must therefore be void. The calling test is marked
  // as failed but runs on.
  FAIL() << "no central entry for " << name.constData();
}
// Changes the central directory's copy alone; the local header and the data stay as they were
// written.
void SetDeclaredSize(QByteArray& bytes, const QByteArray& name, quint32 size) {
  SetCentralField(bytes, name, 24, size);
}

TEST_F(ZipReaderTest, AbsurdDeclaredSizesAreNotAllocated) {
  // Close to 4 GiB, 512 MiB, and one byte less than the real 100000, so a size declared too small
  // is refused as well as one far too large.
  for (const quint32 declared : {0xfffffff0u, 0x20000000u, 99999u}) {
    QByteArray bytes = Bytes();
    SetDeclaredSize(bytes, "maps/Oasis.BSP", declared);
    ASSERT_TRUE(dir_.Write("liar.pk3", bytes));
    plat::ZipReader zip;
    ASSERT_TRUE(zip.Open(dir_.File("liar.pk3")));
    EXPECT_FALSE(zip.Extract("maps/oasis.bsp").has_value()) << declared;
    EXPECT_TRUE(zip.Extract("scripts/oasis.arena").has_value());
    QByteArray out;
    EXPECT_FALSE(zip.ExtractInto("maps/oasis.bsp", out)) << declared;
    EXPECT_TRUE(zip.ExtractInto("scripts/oasis.arena", out));
  }
}

// The one-call inflation gives what the streamed extraction gives, checks the stored CRC and
// keeps its buffer's storage for a later, smaller entry.
TEST_F(ZipReaderTest, ExtractIntoInflatesInOneCallAndKeepsItsBuffer) {
  QByteArray varied;
  // The product wraps at 32 bits and the cast keeps the low byte, so each run gives the same
  // bytes. For i = 1 the shift is 14: 2654435761 >> 14 is 162013, whose low byte is 221.
  for (quint32 i = 0; i < 300000; ++i) varied.append(char((i * 2654435761u) >> (13 + i % 5)));
  ASSERT_TRUE(testing_support::WriteZip(
      dir_.File("varied.pk3"),
      {{"maps/big.bsp", varied}, {"maps/small.bsp", "tiny"}, {"maps/empty.bsp", QByteArray()}}));
  plat::ZipReader zip;
  ASSERT_TRUE(zip.Open(dir_.File("varied.pk3")));
  QByteArray out;
  ASSERT_TRUE(zip.ExtractInto("MAPS/BIG.BSP", out));
  EXPECT_EQ(out, varied);
  EXPECT_EQ(out, zip.Extract("maps/big.bsp").value_or(QByteArray()));
  // Only the address is kept. A second QByteArray sharing the data would force the next write into
  // new storage and defeat the check below.
  const char* storage = out.constData();
  ASSERT_TRUE(zip.ExtractInto("maps/small.bsp", out));
  EXPECT_EQ(out, "tiny");
  // Both sides are const char*, so this compares addresses and not text: the smaller entry must
  // land in the storage the big one used.
  EXPECT_EQ(out.constData(), storage);
  ASSERT_TRUE(zip.ExtractInto("maps/empty.bsp", out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_FALSE(zip.ExtractInto("maps/none.bsp", out));
  zip.Close();
  EXPECT_FALSE(zip.ExtractInto("maps/big.bsp", out));

  QByteArray bytes = dir_.Read("varied.pk3");
  // The data stays good and only the CRC in the central directory is wrong, so a refusal here must
  // come from the check of the CRC.
  SetCentralField(bytes, "maps/big.bsp", 16, 0x12345678u);
  ASSERT_TRUE(dir_.Write("crc.pk3", bytes));
  ASSERT_TRUE(zip.Open(dir_.File("crc.pk3")));
  EXPECT_FALSE(zip.ExtractInto("maps/big.bsp", out));
  // Empty even though the data itself could be inflated: bytes that fail the check must not reach
  // the caller.
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(zip.ExtractInto("maps/small.bsp", out));
}

// A prefix inflates only as far as it reaches: damage beyond it goes unseen, a CRC is checked
// only when the prefix is the whole entry.
TEST_F(ZipReaderTest, ExtractPrefixInflatesNoFurtherThanAsked) {
  QByteArray varied;
  for (quint32 i = 0; i < 300000; ++i) varied.append(char((i * 2654435761u) >> (13 + i % 5)));
  ASSERT_TRUE(testing_support::WriteZip(dir_.File("p.pk3"), {{"maps/big.bsp", varied}, {"maps/empty.bsp", {}}}));
  QByteArray bytes = dir_.Read("p.pk3");
  // The first match is the name in the local header, as the central directory comes after the
  // data; 12 is the name's length.
  const qsizetype data = bytes.indexOf("maps/big.bsp") + 12;
  ASSERT_GT(data, 12);
  // The tail of big.bsp's compressed data, which ends where the next local header begins.
  const qsizetype end = bytes.indexOf("PK\x03\x04", data);
  // Catches a signature that was not found, and makes sure that a 1000-byte prefix lies well clear
  // of the damage done below.
  ASSERT_GT(end, data + 1000);
  QByteArray damaged = bytes;
  // Zeroes 40 bytes that end 20 bytes before the next header, so the start of the stream still
  // inflates.
  for (qsizetype i = end - 60; i < end - 20; ++i) damaged[i] = 0;
  // A wrong CRC in both headers (minizip compares the two).
  QByteArray wrongCrc = bytes;
  SetCentralField(wrongCrc, "maps/big.bsp", 16, 0x12345678u);
  // Searches backwards from the data, so it finds big.bsp's own local header and not the next
  // entry's.
  const qsizetype local = wrongCrc.lastIndexOf("PK\x03\x04", data);
  // In a local header the CRC stands at offset 14, not at 16 as in the central directory.
  for (int i = 0; i < 4; ++i) wrongCrc[local + 14 + i] = char((0x12345678u >> (8 * i)) & 0xff);
  ASSERT_TRUE(dir_.Write("damaged.pk3", damaged));
  ASSERT_TRUE(dir_.Write("crc.pk3", wrongCrc));

  struct Case {
    const char* archive;
    QString entry;
    qint64 maxBytes;
    // nullopt means the call must be refused, which is not the same as an empty array: a prefix of
    // 0 bytes succeeds, one of -1 does not.
    std::optional<QByteArray> expected;
  };
  // A limit beyond the entry, such as 1 << 40, gives the 300000 bytes there are. In crc.pk3 a
  // prefix one byte short of the whole passes and the whole fails. The last row must name an
  // archive whose big.bsp is bad, because the check after the loop uses whatever is still open.
  const Case cases[] = {
      {"p.pk3", "MAPS/BIG.BSP", 1000, varied.left(1000)},
      {"p.pk3", "maps/big.bsp", 0, QByteArray()},
      {"p.pk3", "maps/big.bsp", varied.size(), varied},
      {"p.pk3", "maps/big.bsp", qint64(1) << 40, varied},
      {"p.pk3", "maps/empty.bsp", 100, QByteArray()},
      {"p.pk3", "maps/none.bsp", 100, std::nullopt},
      {"p.pk3", "maps/big.bsp", -1, std::nullopt},
      {"damaged.pk3", "maps/big.bsp", 1000, varied.left(1000)},
      {"damaged.pk3", "maps/big.bsp", varied.size(), std::nullopt},
      {"crc.pk3", "maps/big.bsp", varied.size() - 1, varied.left(varied.size() - 1)},
      {"crc.pk3", "maps/big.bsp", varied.size(), std::nullopt},
  };
  plat::ZipReader zip;
  for (const Case& c : cases) {
    ASSERT_TRUE(zip.Open(dir_.File(c.archive)));
    const auto got = zip.ExtractPrefix(c.entry, c.maxBytes);
    EXPECT_EQ(got.has_value(), c.expected.has_value())
        << c.archive << " " << c.entry.toStdString() << " " << c.maxBytes;
    // When only one side has a value the check above has already failed, and dereferencing the
    // empty one would be undefined behaviour.
    if (got && c.expected) {
      EXPECT_EQ(*got, *c.expected) << c.archive << " " << c.maxBytes;
    }
  }
  EXPECT_FALSE(zip.Extract("maps/big.bsp").has_value()) << "the whole entry is still checked";
}

// An archive in memory reads as the same archive in a file does.
TEST_F(ZipReaderTest, AnArchiveInMemoryReadsAsItsFile) {
  plat::ZipReader file, memory;
  ASSERT_TRUE(file.Open(path_));
  ASSERT_TRUE(memory.OpenBytes(Bytes()));
  EXPECT_TRUE(memory.IsOpen());
  // Bytes in memory have no path, so this is empty, also later when they replace an archive that
  // was opened from a file.
  EXPECT_EQ(memory.Path(), QString());
  QStringList a, b;
  file.ForEachEntry([&](const QString& n) { return a << n, true; });
  memory.ForEachEntry([&](const QString& n) { return b << n, true; });
  EXPECT_EQ(a, b);
  for (const QString& n : a) {
    // Compares the optionals themselves, so both readers must agree on whether there is a result
    // as well as on its bytes.
    EXPECT_EQ(memory.Extract(n), file.Extract(n)) << n.toStdString();
    EXPECT_EQ(memory.ExtractPrefix(n, 50), file.ExtractPrefix(n, 50)) << n.toStdString();
    QByteArray out;
    EXPECT_TRUE(memory.ExtractInto(n, out));
    EXPECT_EQ(out, file.Extract(n).value_or("?"));
  }
  EXPECT_TRUE(memory.HasEntryNoCase("MAPS/OASIS.BSP"));
  // Cut, damaged or no archive at all: as from a file.
  const QByteArray whole = Bytes();
  EXPECT_FALSE(memory.OpenBytes(QByteArray()));
  // The failed call has also closed the good archive that was open before it.
  EXPECT_FALSE(memory.IsOpen());
  EXPECT_FALSE(memory.OpenBytes("not a zip"));
  for (const int keep : {int(whole.size()) - 10, int(whole.size()) / 2}) {
    if (!memory.OpenBytes(whole.left(keep))) continue;
    const auto bsp = memory.Extract("maps/oasis.bsp");
    if (bsp) {
      EXPECT_EQ(bsp->size(), 100000);
    }
  }
  QByteArray bytes = whole;
  // The same false size as in the file test, so the limit on allocation must hold for both ways of
  // opening.
  SetDeclaredSize(bytes, "maps/Oasis.BSP", 0xfffffff0u);
  ASSERT_TRUE(memory.OpenBytes(bytes));
  EXPECT_FALSE(memory.Extract("maps/oasis.bsp").has_value());
  EXPECT_TRUE(memory.Extract("scripts/oasis.arena").has_value());
  // Opening a file closes the archive in memory, and the other way round.
  ASSERT_TRUE(memory.Open(path_));
  EXPECT_EQ(memory.Path(), path_);
  ASSERT_TRUE(memory.OpenBytes(whole));
  EXPECT_EQ(memory.Path(), QString());
  EXPECT_EQ(memory.Extract("scripts/oasis.arena").value_or("?"), "{ longname \"Oasis\" }");
}

TEST_F(ZipReaderTest, EntryNamesAreDecodedByTheirUtf8Flag) {
  // One archive with both kinds: flagged names in UTF-8, unflagged ones in IBM 437, where
  // 0x94 is o with diaeresis, 0xE1 sharp s and 0x82 e with acute.
  const QString path = dir_.File("mixed.pk3");
  ASSERT_TRUE(testing_support::WriteZip(path, {testing_support::ZipEntry::Utf8("scripts/Größe.arena", "utf8"),
                                               testing_support::ZipEntry::Raw("maps/Gr\x94\xe1"
                                                                              "e.bsp",
                                                                              "cp437"),
                                               testing_support::ZipEntry::Raw("levelshots/caf\x82.tga", "cafe"),
                                               {"plain/ascii.txt", "ascii"}}));
  plat::ZipReader zip;
  ASSERT_TRUE(zip.Open(path));
  QStringList names;
  zip.ForEachEntry([&](const QString& n) {
    names << n;
    return true;
  });
  // Both encodings come out as ordinary Unicode, with the stored case and order kept.
  EXPECT_EQ(names, QStringList({"scripts/Größe.arena", "maps/Größe.bsp", "levelshots/café.tga", "plain/ascii.txt"}));

  struct Lookup {
    const char* name;
    const char* data;  // nullptr: not found
  };
  // Case is ignored beyond ASCII too, so É finds é. The first nullptr row is the UTF-8 name
  // misread one byte at a time, which must not match, and the second shows that ß is not treated
  // as ss.
  for (const Lookup& l :
       {Lookup{"scripts/Größe.arena", "utf8"}, Lookup{"SCRIPTS/GRÖßE.ARENA", "utf8"}, Lookup{"maps/größe.bsp", "cp437"},
        Lookup{"levelshots/CAFÉ.tga", "cafe"}, Lookup{"Plain/ASCII.txt", "ascii"},
        Lookup{"scripts/GrÃ¶ÃŸe.arena", nullptr}, Lookup{"maps/Grosse.bsp", nullptr}}) {
    const auto got = zip.Extract(QString::fromUtf8(l.name));
    if (l.data) {
      EXPECT_EQ(got.value_or("?"), QByteArray(l.data)) << l.name;
      EXPECT_TRUE(zip.HasEntryNoCase(QString::fromUtf8(l.name))) << l.name;
    } else {
      EXPECT_FALSE(got.has_value()) << l.name;
    }
  }
}

TEST_F(ZipReaderTest, FirstOfTwoEqualNamesIsFound) {
  const QString path = dir_.File("twice.pk3");
  ASSERT_TRUE(testing_support::WriteZip(path, {{"a/x.txt", "first"}, {"A/X.TXT", "second"}, {"a/x.txt", "third"}}));
  plat::ZipReader zip;
  ASSERT_TRUE(zip.Open(path));
  EXPECT_EQ(zip.Extract("a/X.txt").value_or("?"), "first");
  // The second entry matches this spelling exactly, yet the first in stored order still wins.
  EXPECT_EQ(zip.Extract("A/X.TXT").value_or("?"), "first");
}

TEST_F(ZipReaderTest, OnlyRegularFilesAreOpened) {
  // A FIFO would block the open until some writer came; a folder is no archive either.
  const QString fifo = dir_.File("fifo.pk3");
  // The watch must exist before Open is called, so that a reader opening the FIFO would be
  // noticed.
  testing_support::FifoWatch watch(fifo);
  ASSERT_TRUE(watch.Made());
  ASSERT_TRUE(QDir().mkpath(dir_.File("folder.pk3")));
  plat::ZipReader zip;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(zip.Open(fifo));
  EXPECT_FALSE(zip.Open(dir_.File("folder.pk3")));
  EXPECT_FALSE(zip.IsOpen());
  // Stronger than the time limit below: even an open that returned at once would count as a
  // failure.
  EXPECT_FALSE(watch.ReaderSeen()) << "the FIFO was opened";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // A link to a real archive is still one.
  ASSERT_EQ(symlink(QFile::encodeName(path_).constData(), QFile::encodeName(dir_.File("link.pk3")).constData()), 0);
  // Links are followed, so it is the target that has to be a regular file.
  EXPECT_TRUE(zip.Open(dir_.File("link.pk3")));
}

}  // namespace

TEST(Deflater, GivesWhatQtReadsBackToTheByte) {
  QByteArray noise(70000, Qt::Uninitialized);
  quint32 x = 12345;
  // A fixed seed and wrapping 32-bit arithmetic give the same noise in each run, and the loop
  // fills the whole uninitialised array before it is read.
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  // Nothing at all, a single byte, a long run that shrinks greatly, noise that hardly shrinks, and
  // repeated text with CRLF line ends.
  const QByteArray texts[] = {QByteArray(), QByteArray("m"), QByteArray(100000, 'a'), noise,
                              QByteArray("{\r\n\tmap \"m\"\r\n}\r\n").repeated(50)};
  // Reuse is part of the test: anything left over from one text would spoil the next.
  plat::Deflater deflater;  // one for all the texts, as the catalogue uses it
  for (const QByteArray& t : texts) {
    const QByteArray z = deflater.Deflate(t.constData(), t.size());
    // qUncompress expects four bytes holding the length, high byte first, ahead of the zlib
    // stream. It returns an empty array on failure too, so for the empty text this size check is
    // what tells.
    ASSERT_GE(z.size(), 4) << t.size();
    EXPECT_EQ(qUncompress(z), t) << t.size();
  }
}
