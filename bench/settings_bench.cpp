// Settings persistence: loading a settings document from its file, writing one (the document
// built and written to its file, fsync left out), and a per-user store of 1,000 records written
// to a stream and read back.
//
//   settings_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/appfolders.h"
#include "settings/fileregistry.h"
#include "settings/settings.h"

namespace {
QString gFolder;  // ends in "/"

// A record like the window frame's: a few strings, a flag and a number.
class TBenchRecord final : public TSerializableObject {
 public:
  TBenchRecord() : TSerializableObject(&table()) { AfterConstruction(); }
  QString ClassName() const override { return QStringLiteral("TBenchRecord"); }
  int SerializerVersion() const override { return 1; }
  QString RecentFiles() const { return FRecent; }
  void setRecentFiles(const QString& v) { FRecent = v; }
  QString Language() const { return FLanguage; }
  void setLanguage(const QString& v) { FLanguage = v; }
  bool ShowTips() const { return FShowTips; }
  void setShowTips(bool v) { FShowTips = v; }
  int CurrentTip() const { return FTip; }
  void setCurrentTip(int v) { FTip = v; }

 private:
  static const TPropTable& table() {
    using namespace proptable;
    using S = TBenchRecord;
    static const TPropTable t{string<S>("RecentFiles", &S::RecentFiles, &S::setRecentFiles),
                              string<S>("Language", &S::Language, &S::setLanguage),
                              boolean<S>("ShowTips", &S::ShowTips, &S::setShowTips),
                              integer<S>("CurrentTip", &S::CurrentTip, &S::setCurrentTip)};
    return t;
  }
  QString FRecent, FLanguage;
  bool FShowTips = true;
  int FTip = 0;
};

std::unique_ptr<TSettings> typicalSettings() {
  auto s = std::make_unique<TSettings>();
  s->setFolder(QStringLiteral("/srv/incoming\r\n/srv/second folder\r\nftp://user:pw@host/in"));
  s->setCommandLine(QStringLiteral("-q \"%FILE%\" --to /srv/out"));
  s->setNotes(QStringLiteral("Moves scanned documents to the archive.\r\nAsk Ann before changing."));
  return s;
}

void BM_SettingsDocumentLoad(benchmark::State& state) {
  const QString path = gFolder + QStringLiteral("load.tvx");
  typicalSettings()->saveToFile(path);
  TSettings s;
  for (auto _ : state) {
    s.loadFromFile(path);
    benchmark::DoNotOptimize(s.Folder());
  }
}
BENCHMARK(BM_SettingsDocumentLoad)->Unit(benchmark::kMicrosecond);

// The document built and written to a new file, as a save writes its temporary file, without
// the fsync and the rename that follow. (Truncating and rewriting one file instead would measure
// the file system's flush-on-truncate, which a save never does.)
void BM_SettingsDocumentWrite(benchmark::State& state) {
  auto s = typicalSettings();
  const QString folder = gFolder + QStringLiteral("write/");
  QDir().mkpath(folder);
  qint64 n = 0;
  for (auto _ : state) {
    const QByteArray bytes = s->documentBytes();
    QFile f(folder + QString::number(++n));
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size()) {
      state.SkipWithError("cannot write");
      break;
    }
  }
  QDir(folder).removeRecursively();
}
BENCHMARK(BM_SettingsDocumentWrite)->Unit(benchmark::kMicrosecond);

void BM_StoreRoundTrip1000(benchmark::State& state) {
  TFileRegistry store;
  for (int i = 0; i < 1000; ++i) {
    auto r = std::make_unique<TBenchRecord>();
    r->setRecentFiles(QStringLiteral("/home/user/Documents/watch %1.tvx\r\n/srv/other.tvx").arg(i));
    r->setLanguage(QStringLiteral("English"));
    r->setCurrentTip(i);
    store.AddData(std::move(r));
  }
  qsizetype size = 0;
  for (auto _ : state) {
    const QByteArray bytes = store.SaveToStream(smXML, 0);
    TFileRegistry back;
    back.LoadFromStream(bytes);
    if (back.Data()->Count() != 1000) {
      state.SkipWithError("records lost");
      break;
    }
    size = bytes.size();
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_StoreRoundTrip1000)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  gFolder = dir.path() + QLatin1Char('/');
  // Private folders: the settings classes look at the user's folders.
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
  QCoreApplication app(argc, argv);
  // Run as the program would, from the staged build folder.
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
  registerSettingsClasses();
  TSerializableObject::RegisterClass(QStringLiteral("TBenchRecord"),
                                     [] { return std::make_unique<TBenchRecord>(); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
