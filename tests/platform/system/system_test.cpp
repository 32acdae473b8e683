// Files and folders, the clock, dates, random numbers, ending the process, embedded files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>

#include "platform/system/bytes.h"
#include "platform/system/clock.h"
#include "platform/system/dates.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "platform/system/random.h"
#include "tests/support/temp_folder.h"

namespace {

using plat::OpenMode;

// Clears the write permission for owner, group and others. A failed ASSERT returns from this
// helper only, not from the test that called it.
void MakeReadOnly(const QString& path) { ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0); }

TEST(OpenFile, ModesOnMissingWritableAndReadOnlyFiles) {
  testing_support::TempFolder dir;
  const QString missing = dir.File("missing.ini");
  EXPECT_EQ(plat::OpenFile(missing, OpenMode::Read), nullptr);
  EXPECT_EQ(plat::OpenFile(missing, OpenMode::ReadWrite), nullptr);  // never created
  EXPECT_FALSE(plat::FileExists(missing));

  ASSERT_TRUE(dir.Write("data.bin", "hello"));
  auto rw = plat::OpenFile(dir.File("data.bin"), OpenMode::ReadWrite);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->Size(), 5);
  EXPECT_EQ(rw->Read(3), "hel");
  // Reading three bytes left the position at 3, so these three overwrite "lo" and add one byte:
  // five become six.
  EXPECT_TRUE(rw->Write("LO!"));  // at the position, growing the file
  rw->Close();
  EXPECT_EQ(dir.Read("data.bin"), "helLO!");

  auto w = plat::OpenFile(dir.File("data.bin"), OpenMode::Write);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size(), 0);  // emptied
  w->Close();

  // A file without write permission counts as read-only, for root too.
  ASSERT_TRUE(dir.Write("ro.ini", "keep"));
  MakeReadOnly(dir.File("ro.ini"));
  EXPECT_EQ(plat::OpenFile(dir.File("ro.ini"), OpenMode::ReadWrite), nullptr);
  EXPECT_EQ(plat::OpenFile(dir.File("ro.ini"), OpenMode::Write), nullptr);
  auto r = plat::OpenFile(dir.File("ro.ini"), OpenMode::Read);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ReadAll(), "keep");
  // The refused Write open must not have emptied the file on its way to failing.
  EXPECT_EQ(dir.Read("ro.ini"), "keep");

  // A folder is no file.
  ASSERT_TRUE(plat::CreateFolder(dir.File("sub")));
  EXPECT_EQ(plat::OpenFile(dir.File("sub"), OpenMode::Read), nullptr);
}

TEST(OpenFile, BackslashesAreSeparators) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(dir.Write("a/b.txt", "x"));
  // On Linux a backslash is an ordinary character in a file name, so these paths are found only if
  // the platform layer turns it into a slash.
  EXPECT_NE(plat::OpenFile(dir.Path() + "\\a\\b.txt", OpenMode::Read), nullptr);
  EXPECT_TRUE(plat::IsFolder(dir.Path() + "\\a"));
  EXPECT_EQ(plat::FileSize(dir.Path() + "\\a\\b.txt"), 1);
  // A missing file gives -1, which keeps it apart from an empty one.
  EXPECT_EQ(plat::FileSize(dir.Path() + "\\a\\none"), -1);
}

TEST(Streams, TextIsOneBytePerCharacter) {
  QByteArray all;
  // Every byte value once, including zero and those above 127, which a text decoder such as UTF-8
  // would merge or reject.
  for (int i = 0; i < 256; ++i) all.append(char(i));
  auto m = plat::MemoryStream(all);
  const QString text = m->ReadText(256);
  ASSERT_EQ(text.size(), 256);
  // Byte 200 becomes the character with code 200, so the text has as many characters as the data
  // has bytes.
  EXPECT_EQ(text[200].unicode(), 200);
  EXPECT_TRUE(m->Eof());
  EXPECT_EQ(m->Read(10), QByteArray());
  auto back = plat::MemoryStream(QByteArray());
  EXPECT_TRUE(back->WriteText(text));
  EXPECT_TRUE(back->Seek(0));
  EXPECT_EQ(back->ReadAll(), all);
  // The stream holds 256 bytes, so 257 lies beyond its end and the seek is refused.
  EXPECT_FALSE(back->Seek(257));
}

TEST(Folders, ListingHasEveryEntryOnce) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(dir.Write("one.pk3", "1"));
  ASSERT_TRUE(dir.Write("Two.PK3", "2"));
  ASSERT_TRUE(plat::CreateFolder(dir.File("maps")));
  EXPECT_FALSE(plat::CreateFolder(dir.File("maps")));
  EXPECT_FALSE(plat::CreateFolder(dir.File("x/y")));  // one level only
  plat::FolderListing listing;
  ASSERT_TRUE(listing.Open(dir.Path()));
  QStringList names;
  // An empty name marks the end, which no real entry can have.
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next()) names << n;
  // The system returns entries in no fixed order. Sorting goes by character code, so the dots come
  // first and "Two.PK3" stands before "maps".
  names.sort();
  EXPECT_EQ(names, QStringList({".", "..", "Two.PK3", "maps", "one.pk3"}));
  EXPECT_EQ(listing.Next(), "");
  EXPECT_FALSE(listing.Open(dir.File("absent")));
  EXPECT_EQ(listing.Next(), "");
}

TEST(Folders, DeleteAndRenameNeverReplace) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(dir.Write("etkey", "new"));
  ASSERT_TRUE(dir.Write("etkey_old", "old"));
  // The system's own rename replaces an existing target without a word, so RenameFile has to
  // refuse it; both files are read afterwards to show neither was touched.
  EXPECT_FALSE(plat::RenameFile(dir.File("etkey"), dir.File("etkey_old")));
  EXPECT_EQ(dir.Read("etkey"), "new");
  EXPECT_EQ(dir.Read("etkey_old"), "old");
  EXPECT_TRUE(plat::RenameFile(dir.File("etkey"), dir.File("etkey_backup")));
  EXPECT_FALSE(plat::FileExists(dir.File("etkey")));
  EXPECT_EQ(dir.Read("etkey_backup"), "new");
  EXPECT_FALSE(plat::RenameFile(dir.File("absent"), dir.File("other")));
  EXPECT_TRUE(plat::DeleteFile(dir.File("etkey_backup")));
  EXPECT_FALSE(plat::DeleteFile(dir.File("etkey_backup")));
}

// What a path names without following a link: its target's text, or "" for no link.
QByteArray LinkText(const QString& path) {
  char target[4096];
  const ssize_t n = readlink(QFile::encodeName(path).constData(), target, sizeof target);
  // readlink writes no terminating zero, so the length must come from its result. It returns -1
  // for a plain file or a missing path, which gives the empty array.
  return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

TEST(Files, ReplaceFileWritesThroughALinkAndReplacesAnythingElse) {
  struct Case {
    const char* name;
    QByteArray linkTo;  // "to" is a link with this text, else a file "old" or nothing
    bool targetExists;  // the file the link names exists (empty)
    bool replaced;
  };
  const Case cases[] = {
      {"a file", {}, true, true},
      {"nothing", {}, false, true},
      {"a link to an empty file", "shared/catalogue.db", true, true},
      {"a link to a link", "again", true, true},
      {"a link to a missing file", "shared/catalogue.db", false, true},
      {"a link into a missing folder", "nowhere/catalogue.db", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder dir;
    ASSERT_TRUE(dir.Write("download", "fresh bytes"));
    // Made for every case, so "a link to a missing file" has a folder to be created in, while
    // "nowhere" is left absent and the replacement must fail.
    QDir().mkpath(dir.File("shared"));
    const QString to = dir.File("Brakmoor.db");
    if (!c.linkTo.isEmpty()) {
      ASSERT_EQ(symlink(c.linkTo.constData(), QFile::encodeName(to).constData()), 0);
      // A second link beside the first, used by the case whose link text is "again": Brakmoor.db
      // leads to again, and that to shared/catalogue.db.
      ASSERT_EQ(symlink("shared/catalogue.db", QFile::encodeName(dir.File("again")).constData()), 0);
      if (c.targetExists) {
        ASSERT_TRUE(dir.Write("shared/catalogue.db", {}));
      }
    } else if (c.targetExists) {
      ASSERT_TRUE(dir.Write("Brakmoor.db", "old"));
    }
    EXPECT_EQ(plat::ReplaceFile(dir.File("download"), to), c.replaced);
    EXPECT_EQ(plat::FileExists(dir.File("download")), !c.replaced) << "the download is kept only on failure";
    // For the cases without a link both sides are empty, so this also shows that no link was made
    // there.
    EXPECT_EQ(LinkText(to), c.linkTo) << "a link stays a link";
    if (c.replaced) {
      EXPECT_EQ(dir.Read("Brakmoor.db"), "fresh bytes");
      if (!c.linkTo.isEmpty()) {
        // Each link case that succeeds ends at this file, so reading it by its own path proves the
        // bytes went to the target.
        EXPECT_EQ(dir.Read("shared/catalogue.db"), "fresh bytes");
      }
    }
  }
  // The linked file keeps its mode: a file shared read-write with a group stays so.
  testing_support::TempFolder dir;
  ASSERT_TRUE(dir.Write("download", "fresh"));
  ASSERT_TRUE(dir.Write("shared.db", {}));
  // Set after writing, because the process's umask may take the group's write permission from a
  // newly created file.
  ASSERT_EQ(chmod(QFile::encodeName(dir.File("shared.db")).constData(), 0664), 0);
  ASSERT_EQ(symlink("shared.db", QFile::encodeName(dir.File("Brakmoor.db")).constData()), 0);
  ASSERT_TRUE(plat::ReplaceFile(dir.File("download"), dir.File("Brakmoor.db")));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(dir.File("shared.db")).constData(), &st), 0);
  // The mask drops the file type bits. Had the download been renamed over the target, the file
  // would carry the download's mode instead.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(dir.Read("shared.db"), "fresh");
}

TEST(Files, WholeFilesAndTheirCap) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(plat::WriteWholeFile(dir.File("f"), "0123456789"));
  // The "?" stands in for a failed read, so the comparison fails without reading an empty
  // optional.
  EXPECT_EQ(plat::ReadWholeFile(dir.File("f")).value_or("?"), "0123456789");
  // Ten bytes against a cap of nine give nothing at all, not the first nine.
  EXPECT_FALSE(plat::ReadWholeFile(dir.File("f"), 9).has_value());
  EXPECT_FALSE(plat::ReadWholeFile(dir.File("none")).has_value());
  EXPECT_TRUE(plat::FileModified(dir.File("f")).has_value());
}

TEST(Files, AnIdentityNamesOneUnchangedFile) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(dir.Write("a.pk3", "bytes"));
  ASSERT_TRUE(QDir().mkpath(dir.File("folder")));
  ASSERT_EQ(symlink("a.pk3", QFile::encodeName(dir.File("link.pk3")).constData()), 0);
  ASSERT_EQ(mkfifo(QFile::encodeName(dir.File("fifo.pk3")).constData(), 0644), 0);
  using Kind = plat::FileIdentity::Kind;
  EXPECT_EQ(plat::IdentifyEntry(dir.File("a.pk3"))->kind, Kind::File);
  EXPECT_EQ(plat::IdentifyEntry(dir.File("folder"))->kind, Kind::Folder);
  // The entry itself is identified, without following the link to a.pk3.
  EXPECT_EQ(plat::IdentifyEntry(dir.File("link.pk3"))->kind, Kind::Link);
  EXPECT_EQ(plat::IdentifyEntry(dir.File("fifo.pk3"))->kind, Kind::Other);
  EXPECT_FALSE(plat::IdentifyEntry(dir.File("none")));

  // The opened file's identity is the entry's; a link is opened only when asked to be,
  // and a folder or a pipe never (nor does opening wait for the pipe's writer).
  plat::FileIdentity opened;
  auto s = plat::OpenRegularFile(dir.File("a.pk3"), false, &opened);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ReadAll(), "bytes");
  EXPECT_EQ(opened, *plat::IdentifyEntry(dir.File("a.pk3")));
  EXPECT_FALSE(plat::OpenRegularFile(dir.File("link.pk3"), false));
  plat::FileIdentity through;
  ASSERT_TRUE(plat::OpenRegularFile(dir.File("link.pk3"), true, &through));
  // Opened through the link, the identity is the target's, equal to that of opening a.pk3
  // directly.
  EXPECT_EQ(through, opened);
  EXPECT_FALSE(plat::OpenRegularFile(dir.File("folder"), true));
  EXPECT_FALSE(plat::OpenRegularFile(dir.File("fifo.pk3"), true));
  EXPECT_FALSE(plat::OpenRegularFile(dir.File("none"), true));

  // A file of the same bytes put in its place, also under the inode number set free by
  // deleting the first, is another file.
  s.reset();
  ASSERT_TRUE(plat::DeleteFile(dir.File("a.pk3")));
  ASSERT_TRUE(dir.Write("a.pk3", "bytes"));
  // Name, size and bytes agree and the inode number may too, so the identity has to rest on
  // something more.
  EXPECT_NE(*plat::IdentifyEntry(dir.File("a.pk3")), opened);
  const plat::FileIdentity second = *plat::IdentifyEntry(dir.File("a.pk3"));
  ASSERT_TRUE(dir.Write("b.pk3", "bytes"));
  ASSERT_EQ(rename(QFile::encodeName(dir.File("b.pk3")).constData(), QFile::encodeName(dir.File("a.pk3")).constData()),
            0);
  // Here both files existed side by side before the rename, so their inode numbers differ for
  // certain.
  EXPECT_NE(*plat::IdentifyEntry(dir.File("a.pk3")), second);
}

TEST(Files, ExtractExt) {
  EXPECT_EQ(plat::ExtractExt("map.pk3"), "pk3");
  EXPECT_EQ(plat::ExtractExt("a.b.TGA"), "TGA");
  EXPECT_EQ(plat::ExtractExt("noext"), "");
  // The dot belongs to the folder's name, so the search for an extension must stop at the last
  // separator, of either kind.
  EXPECT_EQ(plat::ExtractExt("dir.d/noext"), "");
  EXPECT_EQ(plat::ExtractExt("dir.d\\noext"), "");
}

TEST(Files, ProgramFolderBecomesTheCurrentDirectory) {
  testing_support::TempFolder elsewhere(true);
  ASSERT_TRUE(plat::EnterProgramFolder());
  const QString exe = plat::ProgramFilePath();
  // Joining with one slash gives back the whole program path, so the current directory is the
  // program's folder and has no slash at its end.
  EXPECT_EQ(plat::CurrentDir() + "/" + QFileInfo(exe).fileName(), exe);
  EXPECT_FALSE(plat::CurrentDir().endsWith('/'));
}

TEST(Dates, MonthNamesAreEnglish) {
  const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 9));
  // Month names taken from the system's locale could come out in another language, and zero
  // padding keeps the fields at a fixed width: day 7 is "07".
  EXPECT_EQ(plat::FormatTime(when, "%B %d %Y"), "March 07 2026");
  EXPECT_EQ(plat::FormatTime(when, "%Y%m%d_%H%M%S"), "20260307_140509");
  plat::SetNowOverride([when] { return QDateTime(when); });
  EXPECT_EQ(plat::LocalNow(), when);
  // An empty function takes the override away. It is shared by the whole process, so leaving it
  // set would freeze the time for later tests.
  plat::SetNowOverride({});
  EXPECT_NE(plat::LocalNow(), when);
}

TEST(Clock, OverrideAndDelay) {
  plat::SetClockOverride([] { return 1234; });
  EXPECT_EQ(plat::MilliSecs(), 1234);
  plat::SetClockOverride({});
  // Read only after the override is gone; with the fixed 1234 the difference below would stay 0.
  const int t0 = plat::MilliSecs();
  plat::Delay(20);
  // Only the lower bound is checked, since a busy machine may wake the process later than asked.
  EXPECT_GE(plat::MilliSecs() - t0, 20);
}

TEST(Random, StaysInsideTheBounds) {
  plat::SeedRandom(7);
  QSet<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = plat::Rand(0, 7);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 7);
    seen.insert(v);
  }
  // Eight values over 2000 draws: the chance of one never turning up is negligible, so a count of
  // seven would mean an end is left out.
  EXPECT_EQ(seen.size(), 8);  // both ends included
  EXPECT_EQ(plat::Rand(5, 5), 5);
}

TEST(ProcessExit, TestsCatchTheExit) {
  // With catching on, EndProcess throws a ProcessExit carrying the code instead of ending the test
  // program.
  plat::SetExitCatching(true);
  try {
    plat::EndProcess(0);
    FAIL() << "EndProcess returned";
  } catch (const plat::ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  // Switched off again because the setting outlives this test.
  plat::SetExitCatching(false);
}

TEST(Embedded, OpensByExactName) {
  // Static, so the bytes stay valid after the test returns, while the name remains registered.
  static const unsigned char data[] = {1, 2, 3, 4};
  plat::RegisterEmbeddedFile("media/test/four.bin", data, sizeof data);
  auto bytes = plat::EmbeddedFile("media/test/four.bin");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 4);
  EXPECT_EQ((*bytes)[3], 4);
  // Names are compared with their case, unlike on file systems that ignore it.
  EXPECT_FALSE(plat::EmbeddedFile("media/test/FOUR.bin").has_value());
}

TEST(Bytes, ReadsCheckTheirRange) {
  // The length is given because the data contains zero bytes, at which a plain C string would end.
  const QByteArray b("\x01\x00\x00\x80\x00\x00\x80\x3f", 8);
  // The lowest byte comes first: 01 00 00 80 reads as 0x80000001, a negative int. The next four
  // give 0x3f800000, which is 1.0 as a float.
  EXPECT_EQ(plat::Int32At(b, 0), int(0x80000001u));
  EXPECT_FLOAT_EQ(plat::FloatAt(b, 4), 1.0f);
  // Four bytes from offset 5 would need index 8, one past the last, so the result is 0 and nothing
  // outside is read. Zero may also be a stored value; InRange tells the two apart.
  EXPECT_EQ(plat::Int32At(b, 5), 0);
  EXPECT_EQ(plat::Int32At(b, -1), 0);
  EXPECT_FALSE(plat::InRange(b, 4, 5));
  // An empty range at the very end is still inside, whereas five bytes from offset 4 would reach 9
  // of 8.
  EXPECT_TRUE(plat::InRange(b, 8, 0));
}

}  // namespace
