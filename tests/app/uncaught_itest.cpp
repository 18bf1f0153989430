// Starts that used to end by abort (an exception nothing caught): each ends now with its result
// or with exit code 1 and a message on standard error, never by a signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include "testenv.h"

namespace {
struct TEnd {
  bool Signalled = false;
  int Code = -1;
  QString Out, Err;
};

TEnd runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  TEnd end;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
  }
  end.Signalled = p.exitStatus() != QProcess::NormalExit;
  end.Code = p.exitCode();
  end.Out = QString::fromUtf8(p.readAllStandardOutput());
  end.Err = QString::fromUtf8(p.readAllStandardError());
  return end;
}
}  // namespace

TEST(UncaughtErrors, NoStartEndsByAbortButWithItsResultOrExitCode1AndAMessage) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a step as nobody";
  const QString base = testenv::testFolder();
  // The way down to the test's folder opened for passing through (not for reading), and a home
  // and temporary folder that nobody may use.
  for (QString dir = QDir::cleanPath(base); dir.startsWith(QStringLiteral("/tmp/"));
       dir = QFileInfo(dir).path())
    ::chmod(QFile::encodeName(dir).constData(), 0711);
  const QString own = base + "nobody";
  QDir().mkpath(own);
  ::chmod(QFile::encodeName(own).constData(), 0777);
  QProcessEnvironment nobodyEnv = QProcessEnvironment::systemEnvironment();
  nobodyEnv.insert("HOME", own);
  nobodyEnv.insert("TEMP", own);
  nobodyEnv.insert("TMPDIR", own);
  nobodyEnv.insert("XDG_DATA_HOME", own);
  nobodyEnv.insert("TOLVANE_SERVICE_ROOT", base + "service");
  nobodyEnv.insert("TOLVANE_SERVICE_MANAGER", "builtin");

  // A copy of the program in a folder only root may enter: root hands it to nobody as an open
  // descriptor, so nobody runs a program whose folder it cannot search.
  const QString closed = base + "closed";
  QDir().mkpath(closed);
  ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_EXE), closed + "/tolvane"));
  ::chmod(QFile::encodeName(closed).constData(), 0700);
  const QStringList throughDescriptor{
      "-c",
      "exec 3<\"$0\"; exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- /proc/self/fd/3 \"$@\"",
      closed + "/tolvane"};
  const QStringList withoutEnvironment{"-c", "exec env -i \"$0\" \"$@\"", QStringLiteral(TOLVANE_EXE)};

  const char* const kNoLogFolder =
      "Cannot set up the diagnostic log: Neither LOCALAPPDATA nor APPDATA environment variables are set.\n";
  const struct {
    const char* Case;
    QStringList Launch;  // bash arguments before the program's own
    QStringList Args;
    int Code;
    const char* Out;  // in standard output
    const char* Err;  // in standard error
  } cases[] = {
      {"status, program's folder closed to the account",
       throughDescriptor,
       {"/svc", "/status"},
       4,
       "Not installed\n",
       ""},
      {"console, program's folder closed to the account",
       throughDescriptor,
       {"/console", "/F=" + own + "/missing.tvx"},
       1,
       "",
       "missing.tvx"},
      {"status, no environment at all", withoutEnvironment, {"/svc", "/status"}, 1, "", kNoLogFolder},
      {"console, no environment at all", withoutEnvironment, {"/console", "/G"}, 1, "", kNoLogFolder},
  };
  for (const auto& c : cases) {
    const TEnd end = runProgram("bash", c.Launch + c.Args, nobodyEnv);
    EXPECT_FALSE(end.Signalled) << c.Case;
    EXPECT_EQ(end.Code, c.Code) << c.Case << "\n" << end.Err.toStdString();
    EXPECT_TRUE(end.Out.contains(QLatin1String(c.Out))) << c.Case << "\n" << end.Out.toStdString();
    EXPECT_TRUE(end.Err.contains(QLatin1String(c.Err))) << c.Case << "\n" << end.Err.toStdString();
    EXPECT_FALSE(end.Err.contains("terminate called")) << c.Case << "\n" << end.Err.toStdString();
  }
}
