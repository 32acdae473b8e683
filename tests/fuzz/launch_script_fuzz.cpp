// Map, folder and archive names, any bytes, through the launch script's checks and its
// building. Whatever the checks let through, the command interpreter as the stand-in reads
// it runs the copy, the game and the removal and nothing else, each with its arguments
// exactly as meant, and the removal names only files directly inside etmain.
//
// Input: one flag byte (bit 0: a standard map), then fields parted by NUL bytes, each
// UTF-8: the archive folder, the archive's file name, and the middles of further archives
// beside it (<map name><middle>.pk3).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "launch/launch_script.h"
#include "tools/cmd-standin/interpreter.h"

namespace {

// Every command succeeds, so that the whole chain runs; every variable is set, so that an
// expansion shows in the arguments.
class Recorder : public cmdmodel::Host {
 public:
  std::optional<QString> Variable(const QString& name) override {
    return QStringLiteral("<expanded ") + name + QLatin1Char('>');
  }
  QString ScriptName() override { return QStringLiteral("Brakmoor.cmd"); }
  int Copy(const QStringList&, bool) override { return 0; }
  int Del(const QStringList&) override { return 0; }
  int Game(const QString&, const QStringList&) override { return 0; }
  void Record(const QStringList& fields) override { records.push_back(fields); }

  std::vector<QStringList> records;
};

[[noreturn]] void Fail(const char* what, const QString& script, const std::vector<QStringList>& got,
                       const std::vector<QStringList>& want) {
  std::fprintf(stderr, "%s\nscript: %s\n", what, script.toUtf8().constData());
  for (const QStringList& r : got) std::fprintf(stderr, "  got:  %s\n", r.join(QLatin1Char('|')).toUtf8().constData());
  for (const QStringList& r : want) std::fprintf(stderr, "  want: %s\n", r.join(QLatin1Char('|')).toUtf8().constData());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  const QList<QByteArray> fields = bytes.split('\0');
  if (fields.size() < 2 || fields.size() > 8) return 0;

  LaunchPlan plan;
  plan.standard = (data[0] & 1) != 0;
  plan.folder = QString::fromUtf8(fields[0]);
  while (plan.folder.endsWith(QLatin1Char('\\'))) plan.folder.chop(1);
  plan.archiveFile = QString::fromUtf8(fields[1]);
  plan.mapName = plan.archiveFile;
  if (plan.mapName.endsWith(QLatin1String(".pk3"), Qt::CaseInsensitive)) plan.mapName.chop(4);
  plan.archives << plan.archiveFile;
  for (qsizetype i = 2; i < fields.size(); ++i)
    plan.archives << plan.mapName + QString::fromUtf8(fields[i]) + QStringLiteral(".pk3");
  plan.archives.sort();
  plan.width = 1920;
  plan.height = 1080;
  plan.fullscreen = data[0] >> 7;
  plan.bots = 8 + (data[0] >> 1 & 7) * 8;

  if (CheckLaunchNames(plan)) return 0;
  const LaunchScript script = BuildLaunchScript(plan);
  // The file holds one 8-bit line.
  for (const QChar c : script.text)
    if (c.unicode() > 0xff || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
      Fail("the script is not one 8-bit line", script.text, {}, {});
  const QString asRead = QString::fromLatin1(script.text.toLatin1());

  std::vector<QStringList> want;
  if (!plan.standard) {
    want.push_back({QStringLiteral("run"), QStringLiteral("copy"),
                    plan.folder + QLatin1Char('\\') + plan.mapName + QStringLiteral("*.pk3"),
                    QStringLiteral(".\\etmain\\")});
    want.push_back({QStringLiteral("status"), QStringLiteral("0")});
  }
  want.push_back(QStringList{QStringLiteral("run"), QStringLiteral("ET.exe")} +
                 QStringList{QStringLiteral("+set"), QStringLiteral("fs_game"), QStringLiteral("nq"),
                             QStringLiteral("+map"), plan.mapName, QStringLiteral("+set"),
                             QStringLiteral("r_customwidth"), QString::number(plan.width), QStringLiteral("+set"),
                             QStringLiteral("r_customheight"), QString::number(plan.height), QStringLiteral("+set"),
                             QStringLiteral("r_fullscreen"), QString::number(plan.fullscreen), QStringLiteral("+exec"),
                             QStringLiteral("server.cfg"), QStringLiteral("+exec"),
                             QStringLiteral("addbots") + QString::number(plan.bots) + QStringLiteral(".cfg")});
  want.push_back({QStringLiteral("status"), QStringLiteral("0")});
  if (!plan.standard) {
    QStringList del{QStringLiteral("run"), QStringLiteral("del")};
    for (const QString& a : plan.archives) del << QStringLiteral("etmain\\") + a;
    want.push_back(del);
    want.push_back({QStringLiteral("status"), QStringLiteral("0")});
  }

  Recorder recorder;
  cmdmodel::RunScript(asRead, recorder);
  if (recorder.records != want) Fail("the interpreter runs something else", asRead, recorder.records, want);

  // What the copy reads and the removal deletes: the folder's archives and files directly
  // inside etmain, never a path the name makes up. A standard map's script has no removal.
  if (plan.standard) return 0;
  for (const QString& a : plan.archives) {
    for (const QChar c : a)
      if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
        Fail("an archive name reaches into another folder", asRead, recorder.records, want);
  }
  // Nor a name that no Windows path can hold, on which copy and del fail.
  const QStringList names = QStringList(plan.archives) << plan.folder;
  for (const QString& name : names)
    for (const QChar c : name)
      if (QStringLiteral("<>|:\"*?").contains(c))
        Fail("a name no Windows path can hold", asRead, recorder.records, want);
  return 0;
}
