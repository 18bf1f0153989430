/*
 * Tests the command-line handling through two test doubles. A Recorder target logs each callback
 * in order. A CapturingPresenter, installed by the fixture for each test and swapped back
 * afterwards, turns every message into "<kind number> <text>" in the messages list. Single
 * parameters go through eachCommandLineParam, and whole lists through processCommandLine, which
 * expands parameter files in place and stops once the target reports stopProcessing. Lower layers
 * are checked alone: expandParameterFiles and readParameterFile for size limits and pipes,
 * readCommandLine for front, service verb, help and version, desktopCommandLine for the desktop's
 * flags and ordered commands, and the message functions.
 */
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
  // Returns true from the first endProgram on, which is how NothingAfterTheProgramEnds sees
  // processCommandLine drop every parameter after /UNINSTALL.
  bool stopProcessing() const override { return ended; }
  QStringList calls;
  bool ended = false;
};

// Formats each message as the kind's integer value, a space and the text, the same form the tests
// build their expected strings in; it answers 0.
class CapturingPresenter final : public TMessagePresenter {
 public:
  explicit CapturingPresenter(QStringList* out) : FOut(out) {}
  int show(TMessageKind kind, const QString& text) override {
    *FOut << QString::number(int(kind)) + " " + text;
    return 0;
  }
  // Points at the fixture's messages list; the presenter does not own it.
  QStringList* FOut;
};

class CommandLine : public testing::Test {
 protected:
  // Keeps the previously installed presenter in FOld so TearDown can restore it; otherwise the
  // capturing presenter would stay installed with a pointer into this fixture's destroyed messages
  // list.
  void SetUp() override { FOld = setMessagePresenter(std::make_unique<CapturingPresenter>(&messages)); }
  void TearDown() override { setMessagePresenter(std::move(FOld)); }
  // Every message shown during one test, in the order shown.
  QStringList messages;
  std::shared_ptr<TMessagePresenter> FOld;
};

TEST_F(CommandLine, EachParameterByTheTables) {
  // Switch names match without regard to case, "/F" needs "=" before its name ("/Fwatch.tvx" is
  // refused), and a parameter with no switch character such as "bare.tvx" neither calls the target
  // nor warns.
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
  // Each case gets a fresh Recorder and an empty messages list, so a call or warning from one
  // parameter cannot leak into the next case's comparison.
  for (const auto& c : cases) {
    Recorder r;
    messages.clear();
    eachCommandLineParam(r, QString::fromUtf8(c.param));
    // Calls are joined with commas, so a case expecting no call compares against the empty string;
    // "/svc", for example, is accepted without calling the target.
    EXPECT_EQ(r.calls.join(','), QString::fromUtf8(c.call)) << c.param;
    // An empty warning means no message at all; otherwise "/X" expects the number of mkWarning, a
    // space, then "Invalid command line parameter /X".
    const QString expected = *c.warning ? QString::number(int(mkWarning)) + " " + c.warning : QString();
    EXPECT_EQ(messages.join(','), expected) << c.param;
  }
}

TEST_F(CommandLine, DocumentNameIsCutAt255Characters) {
  Recorder r;
  // Of the 300 'a' characters after "/F=", only the first 255 reach openFile.
  eachCommandLineParam(r, "/F=" + QString(300, QLatin1Char('a')));
  ASSERT_EQ(r.calls.size(), 1);
  EXPECT_EQ(r.calls[0], "open " + QString(255, QLatin1Char('a')));
}

TEST_F(CommandLine, ParametersRunInOrderAndParameterFilesExpandInPlace) {
  const QString base = testenv::testFolder() + "start/";
  QDir().mkpath(base);
  QFile f(base + "params.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The CRLF line end and the blank line are dropped, so the file yields three parameters:
  // /F=one.tvx, /G and /bogus.
  f.write("/F=one.tvx\r\n\r\n/G\n/bogus\n");
  f.close();
  Recorder r;
  // The relative name params.txt is looked up in base, the folder passed last. Its lines take the
  // place of the /z= entry, so /HIDDEN still comes after them, and the invalid /bogus only warns
  // without stopping the run.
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
  // The read end is named through /proc/self/fd. The write end was closed first, so the reader
  // meets an end of file and the expansion can finish.
  const std::optional<QStringList> expanded =
      expandParameterFiles({"/G", QStringLiteral("-z=/proc/self/fd/%1").arg(pipeFds[0]), "/HIDDEN"}, base);
  ::close(pipeFds[0]);
  ASSERT_TRUE(expanded);
  // The lowercase "-z=" form is accepted, and a /Z= line inside a parameter file is kept as an
  // ordinary parameter rather than expanded again.
  EXPECT_EQ(*expanded, (QStringList{"/G", "-F=piped.tvx", "/Z=not-again", "/HIDDEN"}));

  // kMaxParameterFileSize - 3 line feeds plus the three bytes "/G\n" make a file of exactly the
  // limit, which is read; over.txt is one byte past it and is refused.
  testenv::writeFile(base + "full.txt", QByteArray(kMaxParameterFileSize - 3, '\n') + "/G\n");
  EXPECT_EQ(readParameterFile("full.txt", base), QStringList{"/G"});
  testenv::writeFile(base + "over.txt", QByteArray(kMaxParameterFileSize + 1, '\n'));
  QDir().mkpath(base + "folder");
  // A file past the limit, a folder and an endless character device are all refused with the same
  // message start, quoting the name as given.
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
  // After 200 ms the waker writes to the wake pipe. The reader, still waiting on the unfinished
  // "/F=" line because the writer stays open, then gives up and returns nullopt, dropping even the
  // complete "/G" line it had read.
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(writeAll(wake[1], QByteArray("x")));
  });
  EXPECT_EQ(readParameterFile(QStringLiteral("/proc/self/fd/%1").arg(pipeFds[0]), QString(), wake[0]),
            std::nullopt);
  waker.join();
  // The pipes are closed only after join, so the waker's write never meets a closed descriptor.
  for (int fd : {pipeFds[0], pipeFds[1], wake[0], wake[1]}) ::close(fd);
}

TEST_F(CommandLine, MissingParameterFileRaises) {
  Recorder r;
  try {
    processCommandLine(r, {"/Z=nothing-here.txt"}, testenv::testFolder());
    FAIL() << "no exception";
  } catch (const TException& e) {
    // The missing name is reported joined to the folder passed to processCommandLine, not as
    // written on the line.
    EXPECT_TRUE(e.message().startsWith("Cannot open file \"" + testenv::testFolder() + "nothing-here.txt\""))
        << e.message().toStdString();
  }
}

TEST_F(CommandLine, NothingAfterTheProgramEnds) {
  Recorder r;
  processCommandLine(r, {"/UNINSTALL", "/G"});
  EXPECT_EQ(r.calls, QStringList{"end"});
}

// "-CONSOLE" selects the console and is taken out of Parameters, while "/consoles" stays an
// ordinary parameter. "/svc" selects the service and stays in Parameters. Verbs count only
// alongside "/svc" ("/install" alone leaves Desktop and Run), and an unknown one such as
// "/starting" gives Invalid. With both "-status" and "/stop" given, the verb is Status.
TEST_F(CommandLine, TheFrontAndTheServiceVerbComeFromTheWholeCommandLine) {
  const struct {
    QStringList args;
    TFront front;
    TServiceVerb verb;
    QStringList parameters;
  } cases[] = {
      {.args = {}, .front = TFront::Desktop, .verb = TServiceVerb::Run, .parameters = {}},
      {.args = {"/F=a.tvx", "/G"},
       .front = TFront::Desktop,
       .verb = TServiceVerb::Run,
       .parameters = {"/F=a.tvx", "/G"}},
      {.args = {"/G", "-CONSOLE"}, .front = TFront::Console, .verb = TServiceVerb::Run, .parameters = {"/G"}},
      {.args = {"/consoles"},
       .front = TFront::Desktop,
       .verb = TServiceVerb::Run,
       .parameters = {"/consoles"}},
      {.args = {"/svc"}, .front = TFront::Service, .verb = TServiceVerb::Run, .parameters = {"/svc"}},
      {.args = {"-SVC", "/console"},
       .front = TFront::Service,
       .verb = TServiceVerb::Invalid,
       .parameters = {"-SVC"}},
      {.args = {"/svc", "/Install", "/F=x.tvx"},
       .front = TFront::Service,
       .verb = TServiceVerb::Install,
       .parameters = {"/svc", "/Install", "/F=x.tvx"}},
      {.args = {"/svc", "-status", "/stop"},
       .front = TFront::Service,
       .verb = TServiceVerb::Status,
       .parameters = {"/svc", "-status", "/stop"}},
      {.args = {"/svc", "/starting"},
       .front = TFront::Service,
       .verb = TServiceVerb::Invalid,
       .parameters = {"/svc", "/starting"}},
      {.args = {"/svc", "-Restart", "/F=x.tvx", "/debug"},
       .front = TFront::Service,
       .verb = TServiceVerb::Restart,
       .parameters = {"/svc", "-Restart", "/F=x.tvx", "/debug"}},
      {.args = {"/install"}, .front = TFront::Desktop, .verb = TServiceVerb::Run, .parameters = {"/install"}},
  };
  for (const auto& c : cases) {
    const TCommandLine line = readCommandLine(c.args);
    EXPECT_EQ(line.Front, c.front) << c.args.join(' ').toStdString();
    EXPECT_EQ(line.Service, c.verb) << c.args.join(' ').toStdString();
    EXPECT_EQ(line.Parameters, c.parameters) << c.args.join(' ').toStdString();
    EXPECT_FALSE(line.Help || line.Version);
  }
  // Of --help and --version only the first given is set: after "/G", "--help" wins over a later
  // "--version", and the reverse order sets Version. The single-dash "-help" sets neither.
  EXPECT_TRUE(readCommandLine({"/G", "--help", "--version"}).Help);
  EXPECT_FALSE(readCommandLine({"/G", "--help", "--version"}).Version);
  EXPECT_TRUE(readCommandLine({"--version", "--help"}).Version);
  EXPECT_FALSE(readCommandLine({"-help"}).Help);
}

// What the window reads at its start takes "-" as it takes "/": "-HIDDEN" starts with only the
// tray icon (it was shown and hidden again), "-MINIMIZED" minimised (it was ignored), "-UNINSTALL"
// opens the uninstall page (it ended without it). Those read exactly stay exact.
TEST_F(CommandLine, TheDesktopsStartSwitchesTakeEitherSwitchCharacter) {
  // The minimized, uninstall and debug switches refuse a suffix ("/MINIMIZEDX", "-UNINSTALL2" and
  // "/debugging" set nothing), while the hidden switch accepts one ("-HIDDENLY" sets Hidden).
  // "minimized" without a switch character sets no flag.
  const struct {
    QString param;
    bool minimized = false, uninstall = false, hidden = false, debug = false;
  } cases[] = {
      {.param = "/MINIMIZED", .minimized = true},
      {.param = "-minimized", .minimized = true},
      {.param = "/MINIMIZEDX"},
      {.param = "/UNINSTALL", .uninstall = true},
      {.param = "-Uninstall", .uninstall = true},
      {.param = "-UNINSTALL2"},
      {.param = "/hidden", .hidden = true},
      {.param = "-HIDDEN", .hidden = true},
      {.param = "-HIDDENLY", .hidden = true},
      {.param = "-debug", .debug = true},
      {.param = "/DEBUG", .debug = true},
      {.param = "/debugging"},
      {.param = "minimized"},
  };
  for (const auto& c : cases) {
    const TDesktopCommandLine d = desktopCommandLine({c.param}, testenv::testFolder());
    EXPECT_EQ(d.Minimized, c.minimized) << c.param.toStdString();
    EXPECT_EQ(d.Uninstall, c.uninstall) << c.param.toStdString();
    EXPECT_EQ(d.Hidden, c.hidden) << c.param.toStdString();
    EXPECT_EQ(d.Debug, c.debug) << c.param.toStdString();
    // HasParameters is true for any nonempty list, even one whose only entry sets no flag; only
    // the empty list leaves it false.
    EXPECT_TRUE(d.HasParameters);
  }
  EXPECT_FALSE(desktopCommandLine({}, testenv::testFolder()).HasParameters);
}

TEST_F(CommandLine, TheDesktopsVerbsInOrderWithBareDocumentsAndParameterFiles) {
  const QString base = testenv::testFolder();
  testenv::writeFile(base + "a.tvx", "x");
  testenv::writeFile(base + "b.tvx", "x");
  testenv::writeFile(base + "notes.txt", "x");
  testenv::writeFile(base + "list.txt", "b.tvx\n/MAXIMIZED\n");
  const TDesktopCommandLine d = desktopCommandLine(
      {"a.tvx", "/G", base + "notes.txt", "-Z=list.txt", "/Z=missing.txt", "-x", "/UNINSTALL", "/G"}, base);
  using C = TDesktopCommand;
  std::vector<C::TKind> kinds;
  for (const C& c : d.Commands) kinds.push_back(c.Kind);
  EXPECT_EQ(kinds, (std::vector<C::TKind>{C::dcOpenFile, C::dcStartWatching, C::dcOpenFile, C::dcMaximize,
                                          C::dcError, C::dcInvalidParameter, C::dcEnd}))
      << "nothing after /UNINSTALL; the bare other file is no parameter";
  ASSERT_EQ(d.Commands.size(), 7u);
  // Relative document names come back joined to base. Index 4 is the error, whose Argument carries
  // the message text, and index 5 holds the raw parameter.
  EXPECT_EQ(d.Commands[0].Argument, base + "a.tvx");
  EXPECT_EQ(d.Commands[2].Argument, base + "b.tvx");
  EXPECT_TRUE(d.Commands[4].Argument.startsWith("Cannot open file \"" + base + "missing.txt\"."))
      << d.Commands[4].Argument.toStdString();
  EXPECT_EQ(d.Commands[5].Argument, "-x");
  EXPECT_EQ(d.BareDocuments, QStringList{base + "a.tvx"})
      << "documents named in a parameter file are not handed on";
}

TEST_F(CommandLine, MessageFunctionsAbortSilentlyWithTheText) {
  // ShowErrorMessage returns 0 here, the value CapturingPresenter's show answers.
  EXPECT_EQ(ShowErrorMessage("plain"), 0);
  try {
    // With the last argument true, the warning is still shown to the presenter, and then an EAbort
    // is thrown whose message is "Operation aborted " followed by the formatted text. %s takes
    // "x", %d takes 3 and %% yields one percent sign.
    ShowWarningMessageFmt("Folder %s has %d files (100%%)", {"x", 3}, true);
    FAIL() << "no abort";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.message(), "Operation aborted Folder x has 3 files (100%)");
  }
  EXPECT_EQ(messages, (QStringList{QString::number(int(mkError)) + " plain",
                                   QString::number(int(mkWarning)) + " Folder x has 3 files (100%)"}));
}

}  // namespace
