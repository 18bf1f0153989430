// Shared main of all test executables (a QApplication for the desktop's, drawing offscreen).
#include <gtest/gtest.h>
#include <QCoreApplication>
#ifdef TOLVANE_TEST_GUI
#include <QApplication>
#endif
#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "base/appfolders.h"
#include "testenv.h"

namespace testenv {
// Defined by testenv.cpp and set here at each test's start, so testFolder() returns the new
// folder.
extern QString gTestFolder;
void runResets();
}  // namespace testenv

namespace {
// Gives each test a private folder under the run's root and points HOME, the XDG folders, TEMP,
// TMPDIR and PUBLIC into it, so tests see neither each other's files nor the user's.
class PrivateFolders final : public testing::EmptyTestEventListener {
 public:
  explicit PrivateFolders(QString root) : FRoot(std::move(root)), FStartDir(QDir::currentPath()) {}

  // Example: root /tmp/tolvane-tests-X and test Suite.Name as the third test run give
  // /tmp/tolvane-tests-X/Suite.Name-3/; the counter keeps repeated runs of one test apart.
  void OnTestStart(const testing::TestInfo& info) override {
    const QString folder =
        QStringLiteral("%1/%2.%3-%4/")
            .arg(FRoot, QString::fromLatin1(info.test_suite_name()), QString::fromLatin1(info.name()))
            .arg(++FCount);
    QString clean = folder;
    clean.replace(QLatin1Char('*'), QLatin1Char('_'));
    QDir().mkpath(clean);
    for (const char* sub : {"home", "data", "config", "temp", "public"})
      QDir(clean).mkdir(QString::fromLatin1(sub));
    testenv::gTestFolder = clean;
    qputenv("HOME", (clean + "home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (clean + "config").toUtf8());
    qputenv("XDG_DATA_HOME", (clean + "data").toUtf8());
    qputenv("TEMP", (clean + "temp").toUtf8());
    qputenv("TMPDIR", (clean + "temp").toUtf8());
    qputenv("PUBLIC", (clean + "public").toUtf8());
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "ALLUSERSPROFILE", "XDG_DOCUMENTS_DIR"})
      qunsetenv(name);
    // Caches are reset and the hooks run only after the environment and the current folder are
    // set, so what they rebuild sees the new folders.
    QDir::setCurrent(clean);
    resetFolderCachesForTesting();
    testenv::runResets();
  }

  // Undoes the start in reverse order; the folder is kept only when the test failed and
  // TOLVANE_KEEP_TEST_FOLDERS is set.
  void OnTestEnd(const testing::TestInfo& info) override {
    testenv::runResets();
    resetFolderCachesForTesting();
    QDir::setCurrent(FStartDir);
    if (!info.result()->Failed() || qEnvironmentVariableIsEmpty("TOLVANE_KEEP_TEST_FOLDERS"))
      QDir(testenv::gTestFolder).removeRecursively();
  }

 private:
  QString FRoot;
  QString FStartDir;
  int FCount = 0;
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Ignored so that writing to a closed pipe or socket fails with EPIPE instead of ending the test
  // executable.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef TOLVANE_TEST_GUI
  // Widget tests need no display: they draw offscreen unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  // The tests run as the installed program would: its identity and installation folder are those
  // of the staged build folder.
  setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
  // The run's root, removed with everything under it when main returns.
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tolvane-tests-XXXXXX"));
  if (!root.isValid()) return 2;
  auto& listeners = testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new PrivateFolders(root.path()));
  return RUN_ALL_TESTS();
}
