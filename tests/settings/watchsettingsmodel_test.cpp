// The watch configuration's defaults, its log-level view and its validation.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "base/appfolders.h"
#include "base/exception.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
// Creates an empty file in the test folder and returns its path. The tests pass that absolute path
// as a command, and validation accepts it even though the file has no contents.
QString touch(const QString& name) {
  const QString path = testenv::testFolder() + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  return path;
}

// Turns the outcome of validation into a value a test can compare with EXPECT_EQ. It returns the
// message of the EValidation thrown and stores its page through page when one is given, or returns
// an empty string when validation passes. Exceptions of other types propagate to the test.
QString validationError(TSettings& s, int* page = nullptr) {
  try {
    s.validate(false);
  } catch (const EValidation& e) {
    if (page) *page = e.Page;
    return e.message();
  }
  return {};
}
}  // namespace

// Fresh-object defaults: Folder is HOME with a trailing slash, and Command points into the install
// folder, where echo.sh must really exist.
TEST(WatchSettingsModel, NewObjectHoldsTheDefaults) {
  TSettings s;
  EXPECT_EQ(s.Version(), 0);
  EXPECT_EQ(s.LogLevel(), llNone);
  EXPECT_EQ(s.FileType(), QStringLiteral("*.tvx"));
  EXPECT_EQ(s.Folder(), qEnvironmentVariable("HOME") + QLatin1Char('/'));
  EXPECT_EQ(s.CommandLine(), QStringLiteral("%FILE%"));
  EXPECT_TRUE(s.SubFolders());
  EXPECT_TRUE(s.DisableWatchWhileRunning());
  EXPECT_EQ(s.NewWaitSeconds(), 20);
  EXPECT_EQ(s.Command(), InstallFolder() + QStringLiteral("echo.sh"));
  EXPECT_TRUE(QFile::exists(s.Command())) << "echo.sh is staged beside the program";
  EXPECT_EQ(s.FileTypes(), QStringLiteral("*.*"));
  EXPECT_TRUE(s.WatchNew());
  EXPECT_FALSE(s.WatchModify() || s.WatchDelete() || s.WatchAccess() || s.Minimized());
  EXPECT_TRUE(s.Exclusive());
  EXPECT_EQ(s.HowToRun(), -1);
  EXPECT_TRUE(s.LogFilename().isEmpty());
  EXPECT_TRUE(s.IgnoreFolders());
  EXPECT_FALSE(s.HandleExisting() || s.Polling());
  EXPECT_TRUE(s.Notes().isEmpty() && s.NoFileCommand().isEmpty());
  EXPECT_EQ(s.NoFileMinutes(), 0);
  EXPECT_EQ(s.RecheckExclusiveEvery(), 60);
  EXPECT_EQ(s.PollEverySeconds(), 60);
  EXPECT_EQ(s.CommandTimeOut(), 60);
  // thisVersion() is a class-wide value, 4, separate from an instance's Version(), which starts at
  // 0.
  EXPECT_EQ(TSettings::thisVersion(), 4);
}

// The settings object keeps no level of its own: setLogLevel writes the process-wide level that
// GetGlobalLogLevel reads, LogLevel reads it back, and sessionLogThreshold follows it.
TEST(WatchSettingsModel, LogLevelIsTheProcessWideLevel) {
  SetGlobalLogLevel(llDebug);
  // Construction writes the default llNone through the view, which is why the llDebug set just
  // before it is gone.
  TSettings s;  // construction writes the default llNone through the view
  EXPECT_EQ(GetGlobalLogLevel(), llNone);
  EXPECT_EQ(sessionLogThreshold(), lvLogNothing);
  // Both debug levels map to lvNone, while llNone maps to lvLogNothing. The last row returns the
  // global to llNone, the state that construction left.
  const struct {
    TLogLevel level;
    TLevels threshold;
  } cases[] = {{llError, lvError}, {llWarn, lvWarning},   {llInfo, lvInfo},
               {llDebug, lvNone},  {llFullDebug, lvNone}, {llNone, lvLogNothing}};
  for (const auto& c : cases) {
    s.setLogLevel(c.level);
    EXPECT_EQ(GetGlobalLogLevel(), c.level);
    EXPECT_EQ(s.LogLevel(), c.level);
    EXPECT_EQ(sessionLogThreshold(), c.threshold);
  }
}

// Each case starts from a configuration that passes and breaks one thing, so the message is that
// of the single check that fails. The page says which tab holds the field: 0 for the watch
// actions, 1 for the Action tab, 2 for the Options tab.
TEST(WatchSettingsModel, ValidationChecksInOrderAndNamesThePage) {
  const QString command = touch(QStringLiteral("cmd.sh"));
  const QString noFiles = touch(QStringLiteral("nofiles.sh"));
  struct Case {
    const char* what;
    std::function<void(TSettings&)> change;
    QString message;
    int page;
  } cases[] = {
      {"blank command", [](TSettings& s) { s.setCommand(QStringLiteral("   ")); },
       QStringLiteral("Action tab\\Command is blank"), 1},
      {"bare name found nowhere", [](TSettings& s) { s.setCommand(QStringLiteral("no-such-program-x")); },
       QStringLiteral("Action tab\\Command [no-such-program-x] does not exist - what will Tolvane do when an "
                      "event occurs?"),
       1},
      {"a folder is no command", [](TSettings& s) { s.setCommand(testenv::testFolder()); },
       QStringLiteral("Action tab\\Command [") + testenv::testFolder() +
           QStringLiteral("] does not exist - what will Tolvane do when an event occurs?"),
       1},
      {"a placeholder and no run mode", [](TSettings& s) { s.setHowToRun(-1); },
       QStringLiteral("Choose how to run the command: the parameters hold %FILE%, and \"How to Run the "
                      "Command\" on the Options tab has no choice"),
       2},
      {"any placeholder in any letter case, and a run mode out of range",
       [](TSettings& s) {
         // 3 is out of range and counts as no choice, and %filepath% counts as a placeholder
         // although it is lowercase; the message quotes the placeholder as it was written.
         s.setHowToRun(3);
         s.setCommandLine(QStringLiteral("-v \"%filepath%\""));
       },
       QStringLiteral("Choose how to run the command: the parameters hold %filepath%, and \"How to Run the "
                      "Command\" on the Options tab has no choice"),
       2},
      {"no-file command empty", [](TSettings& s) { s.setNoFileMinutes(1); },
       QStringLiteral(
           "Options tab\\If No Files Arrives command [] does not exist - what will Tolvane do when no "
           "files arrive?"),
       2},
      {"nothing to watch", [](TSettings& s) { s.setWatchNew(false); },
       QStringLiteral("No Actions To Watch (watch deletes, watch new files etc) have been checked"), 0},
  };
  for (const auto& c : cases) {
    TSettings s;
    // This is the baseline each case breaks: a real file as the command and run mode 0, so the
    // checks before the changed field pass.
    s.setCommand(command);
    s.setHowToRun(0);
    c.change(s);
    // Preset to -1 so that a passing validation, which leaves page alone, fails the page check.
    int page = -1;
    EXPECT_EQ(validationError(s, &page), c.message) << c.what;
    EXPECT_EQ(page, c.page) << c.what;
  }
  // Passing configurations: no-file command unused, or present; no run mode with parameters that
  // name no file (they go to the command as they stand).
  TSettings ok;
  ok.setCommand(command);
  ok.setHowToRun(0);
  // With NoFileMinutes at its default of 0 the no-file command is not checked, so a missing path
  // passes; once minutes are set, the command must exist.
  ok.setNoFileCommand(QStringLiteral("/nonexistent"));
  EXPECT_EQ(validationError(ok), QString());
  ok.setNoFileMinutes(5);
  ok.setNoFileCommand(noFiles);
  EXPECT_EQ(validationError(ok), QString());
  ok.setHowToRun(-1);
  // %HOME% and a trailing percent sign name no file placeholder, so no run mode is needed.
  ok.setCommandLine(QStringLiteral("--all %HOME% 100%"));
  EXPECT_EQ(validationError(ok), QString());
}

// validate(true) fills an empty FileTypes with "*.*" only after the checks pass. With nothing to
// watch it throws and the field stays empty; enabling deletes makes the configuration valid, and
// then the fill happens.
TEST(WatchSettingsModel, EmptyFileTypesBecomeAllFilesOnlyWhenValid) {
  TSettings s;
  s.setCommand(touch(QStringLiteral("cmd.sh")));
  s.setHowToRun(0);
  s.setFileTypes(QString());
  s.setWatchNew(false);
  EXPECT_THROW(s.validate(true), TException);
  EXPECT_EQ(s.FileTypes(), QString());
  s.setWatchDelete(true);
  s.validate(true);
  EXPECT_EQ(s.FileTypes(), QStringLiteral("*.*"));
}

TEST(WatchSettingsModel, CheckingChangesNothing) {
  // check() is validation without its one change (an empty FileTypes becoming "*.*"); a failure
  // names the page of the field at fault and nothing else happens (no global to post to).
  TSettings s;
  s.setCommand(touch(QStringLiteral("cmd.sh")));
  s.setHowToRun(0);
  s.setFileTypes(QString());
  s.check();
  EXPECT_EQ(s.FileTypes(), QString());
  // A blank command fails the first check; the caught EValidation carries page 1, the Action tab.
  s.setCommand(QString());
  try {
    s.check();
    ADD_FAILURE() << "passed";
  } catch (const EValidation& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Action tab\\Command is blank"));
    EXPECT_EQ(e.Page, 1);
  }
}

// The first call finds nothing on the default PATH. The next call searches again after PATH
// changes and finds the file in bin, even though a missing folder and an empty entry come first.
TEST(WatchSettingsModel, ScriptHostIsFoundOnThePathAndCached) {
  TSettings s;
  EXPECT_EQ(s.WScriptPath(), QString());
  const QString bin = testenv::testFolder() + QStringLiteral("bin/");
  QDir().mkpath(bin);
  QFile(bin + QStringLiteral("wscript.exe")).open(QIODevice::WriteOnly);
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", "/nonexistent::" + bin.toUtf8());
  EXPECT_EQ(s.WScriptPath(), bin + QStringLiteral("wscript.exe"));
  // Restoring PATH does not change the answer, so a found path is kept, while the empty first
  // result was not.
  qputenv("PATH", savedPath);
  EXPECT_EQ(s.WScriptPath(), bin + QStringLiteral("wscript.exe"));
}

TEST(WatchSettingsModel, RelativePathsAndCommandsResolveAgainstTheDocument) {
  // A document kept away from the current folder, with a command beside it and one on PATH.
  const QString docs = testenv::testFolder() + QStringLiteral("docs/");
  const QString bin = testenv::testFolder() + QStringLiteral("bin/");
  QDir().mkpath(docs + QStringLiteral("tools"));
  QDir().mkpath(bin);
  // Files written with true resolve as programs; not-executable, written without it, is refused
  // below.
  testenv::writeFile(docs + QStringLiteral("beside.sh"), "#!/bin/sh\n", true);
  testenv::writeFile(docs + QStringLiteral("tools/run.sh"), "#!/bin/sh\n", true);
  testenv::writeFile(bin + QStringLiteral("onpath"), "#!/bin/sh\n", true);
  testenv::writeFile(bin + QStringLiteral("beside.sh"), "#!/bin/sh\n", true);
  testenv::writeFile(bin + QStringLiteral("not-executable"), "x");
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", "/nonexistent::" + bin.toUtf8());
  TSettings s;
  // Saving fixes the document's location, which baseFolder reports with a trailing slash.
  s.saveToFile(docs + QStringLiteral("watch.tvx"));
  EXPECT_EQ(s.baseFolder(), docs);
  // A bare name is tried in the document's folder before PATH, so beside.sh resolves to docs
  // although bin has one too. A name with a slash is taken relative to the document and kept
  // unnormalized, as ./beside.sh shows. An absolute path stands as given. A non-executable file, a
  // folder, an unknown name and the empty string all give an empty result.
  const struct {
    QString command;
    QString resolved;
  } cases[] = {
      {QStringLiteral("beside.sh"), docs + QStringLiteral("beside.sh")},  // the document's folder first
      {QStringLiteral("onpath"), bin + QStringLiteral("onpath")},
      {QStringLiteral("tools/run.sh"), docs + QStringLiteral("tools/run.sh")},
      {QStringLiteral("./beside.sh"), docs + QStringLiteral("./beside.sh")},
      {bin + QStringLiteral("onpath"), bin + QStringLiteral("onpath")},
      {QStringLiteral("not-executable"), QString()},
      {QStringLiteral("tools"), QString()},
      {QStringLiteral("nowhere"), QString()},
      {QStringLiteral(""), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(s.resolveProgram(c.command), c.resolved) << c.command.toStdString();
  // Validation takes the same rule: a command beside the document passes.
  s.setCommand(QStringLiteral("beside.sh"));
  s.setHowToRun(0);
  EXPECT_EQ(validationError(s), QString());
  // absolutePath joins a relative path to the document folder and leaves an absolute path
  // unchanged.
  EXPECT_EQ(s.absolutePath(QStringLiteral("in/box")), docs + QStringLiteral("in/box"));
  EXPECT_EQ(s.absolutePath(QStringLiteral("/abs")), QStringLiteral("/abs"));
  // Untitled: the user folder.
  TSettings untitled;
  // Without a saved document, the base folder is the user folder.
  EXPECT_EQ(untitled.baseFolder(), userFolder());
  EXPECT_EQ(untitled.absolutePath(QStringLiteral("x.log")), userFolder() + QStringLiteral("x.log"));
  // PATH is restored only here because every lookup above depends on it.
  qputenv("PATH", savedPath);
}
