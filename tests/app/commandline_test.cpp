#include "app/commandline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "base/exception.h"
#include "base/unixfd.h"
#include "engine/messagefunctions.h"
#include "testenv.h"

namespace {

// Records what the parameters asked for, in order.
class Recorder final : public TCommandLineTarget {
 public:
  void startWatching() override { calls << "start"; }
  void hideApplication() override { calls << "hide"; }
  void openFile(const QString& name) override { calls << "open " + name; }
  void endProgram() override {
    calls << "end";
    ended = true;
  }
  void maximizeWindow() override { calls << "maximize"; }
  bool stopProcessing() const override { return ended; }
  QStringList calls;
  bool ended = false;
};

class CapturingPresenter final : public TMessagePresenter {
 public:
  explicit CapturingPresenter(QStringList* out) : FOut(out) {}
  int show(TMessageKind kind, const QString& text) override {
    *FOut << QString::number(int(kind)) + " " + text;
    return 0;
  }
  QStringList* FOut;
};

class CommandLine : public testing::Test {
 protected:
  void SetUp() override { FOld = setMessagePresenter(std::make_unique<CapturingPresenter>(&messages)); }
  void TearDown() override { setMessagePresenter(std::move(FOld)); }
  QStringList messages;
  std::shared_ptr<TMessagePresenter> FOld;
};

TEST_F(CommandLine, EachParameterByTheTables) {
  const struct {
    const char* param;
    const char* call;     // "" for none
    const char* warning;  // "" for none
  } cases[] = {
      {"/G", "start", ""},
      {"/g", "start", ""},
      {"/Go-now", "start", ""},
      {"/MINIMIZED", "", ""},
      {"/hidden", "hide", ""},
      {"/svc", "", ""},
      {"/SVC", "", ""},
      {"-svc", "", ""},
      {"/F=watch.tvx", "open watch.tvx", ""},
      {"/f=Mixed Case.tvx", "open Mixed Case.tvx", ""},
      {"/UNINSTALL", "end", ""},
      {"/Q", "", ""},
      {"/quiet", "", ""},
      {"/MAXIMIZED", "maximize", ""},
      {"/DEBUG", "", ""},
      {"/loglevel=llDebug", "", ""},
      {"/X", "", "Invalid command line parameter /X"},
      {"/Fwatch.tvx", "", "Invalid command line parameter /Fwatch.tvx"},
      {"bare.tvx", "", ""},
      // "-" begins a switch as "/" does.
      {"-G", "start", ""},
      {"-g", "start", ""},
      {"-hidden", "hide", ""},
      {"-F=watch.tvx", "open watch.tvx", ""},
      {"-UNINSTALL", "end", ""},
      {"-debug", "", ""},
      {"-x", "", "Invalid command line parameter -x"},
      {"--bogus", "", "Invalid command line parameter --bogus"},
  };
  for (const auto& c : cases) {
    Recorder r;
    messages.clear();
    eachCommandLineParam(r, QString::fromUtf8(c.param));
    EXPECT_EQ(r.calls.join(','), QString::fromUtf8(c.call)) << c.param;
    const QString expected = *c.warning ? QString::number(int(mkWarning)) + " " + c.warning : QString();
    EXPECT_EQ(messages.join(','), expected) << c.param;
  }
}

TEST_F(CommandLine, DocumentNameIsCutAt255Characters) {
  Recorder r;
  eachCommandLineParam(r, "/F=" + QString(300, QLatin1Char('a')));
  ASSERT_EQ(r.calls.size(), 1);
  EXPECT_EQ(r.calls[0], "open " + QString(255, QLatin1Char('a')));
}

TEST_F(CommandLine, ParametersRunInOrderAndParameterFilesExpandInPlace) {
  const QString base = testenv::testFolder() + "start/";
  QDir().mkpath(base);
  QFile f(base + "params.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("/F=one.tvx\r\n\r\n/G\n/bogus\n");
  f.close();
  Recorder r;
  processCommandLine(r, {"/F=zero.tvx", "/z=params.txt", "/HIDDEN"}, base);
  EXPECT_EQ(r.calls, (QStringList{"open zero.tvx", "open one.tvx", "start", "hide"}));
  EXPECT_EQ(messages,
            QStringList{QString::number(int(mkWarning)) + " Invalid command line parameter /bogus"});
}

TEST_F(CommandLine, ParameterFilesAreRegularFilesOrPipesOfAtMostOneMebibyte) {
  const QString base = testenv::testFolder();
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_TRUE(writeAll(pipeFds[1], QByteArray("-F=piped.tvx\r\n\n/Z=not-again\n")));
  ::close(pipeFds[1]);
  const std::optional<QStringList> expanded =
      expandParameterFiles({"/G", QStringLiteral("-z=/proc/self/fd/%1").arg(pipeFds[0]), "/HIDDEN"}, base);
  ::close(pipeFds[0]);
  ASSERT_TRUE(expanded);
  EXPECT_EQ(*expanded, (QStringList{"/G", "-F=piped.tvx", "/Z=not-again", "/HIDDEN"}));

  testenv::writeFile(base + "full.txt", QByteArray(kMaxParameterFileSize - 3, '\n') + "/G\n");
  EXPECT_EQ(readParameterFile("full.txt", base), QStringList{"/G"});
  testenv::writeFile(base + "over.txt", QByteArray(kMaxParameterFileSize + 1, '\n'));
  QDir().mkpath(base + "folder");
  for (const QString& name : {base + "over.txt", base + "folder", QStringLiteral("/dev/zero")}) {
    try {
      readParameterFile(name, base);
      ADD_FAILURE() << "no error for " << name.toStdString();
    } catch (const TException& e) {
      EXPECT_TRUE(e.message().startsWith("Cannot open file \"" + name + "\". ")) << e.message().toStdString();
    }
  }
}

TEST_F(CommandLine, WaitForAParameterPipeEndsWhenWoken) {
  int pipeFds[2], wake[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::pipe(wake), 0);
  // The writer stays open and sends part of a line: the reader waits for more.
  ASSERT_TRUE(writeAll(pipeFds[1], QByteArray("/G\n/F=")));
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(writeAll(wake[1], QByteArray("x")));
  });
  EXPECT_EQ(readParameterFile(QStringLiteral("/proc/self/fd/%1").arg(pipeFds[0]), QString(), wake[0]),
            std::nullopt);
  waker.join();
  for (int fd : {pipeFds[0], pipeFds[1], wake[0], wake[1]}) ::close(fd);
}

TEST_F(CommandLine, MissingParameterFileRaises) {
  Recorder r;
  try {
    processCommandLine(r, {"/Z=nothing-here.txt"}, testenv::testFolder());
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_TRUE(e.message().startsWith("Cannot open file \"" + testenv::testFolder() + "nothing-here.txt\""))
        << e.message().toStdString();
  }
}

TEST_F(CommandLine, NothingAfterTheProgramEnds) {
  Recorder r;
  processCommandLine(r, {"/UNINSTALL", "/G"});
  EXPECT_EQ(r.calls, QStringList{"end"});
}

TEST_F(CommandLine, MessageFunctionsAbortSilentlyWithTheText) {
  EXPECT_EQ(ShowErrorMessage("plain"), 0);
  try {
    ShowWarningMessageFmt("Folder %s has %d files (100%%)", {"x", 3}, true);
    FAIL() << "no abort";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.message(), "Operation aborted Folder x has 3 files (100%)");
  }
  EXPECT_EQ(messages, (QStringList{QString::number(int(mkError)) + " plain",
                                   QString::number(int(mkWarning)) + " Folder x has 3 files (100%)"}));
}

}  // namespace
