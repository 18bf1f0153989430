// Another account's steps in the tests: the account "nobody" through setpriv, in a folder every
// account can write. Only root can change account (CI runs as root); elsewhere such tests skip.
#pragma once

#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

namespace otheraccount {
// Why another account's steps cannot run here; empty when they can (root, setpriv, and nobody
// can reach the build folder).
QString unavailable();
// A folder every account can write, without the sticky bit (mode 0777), in the current test's
// folder; the way down to it is opened for passing through (mode 0711), nothing more.
QString sharedFolder(const QString& name = QStringLiteral("shared"));
// Runs a shell script as nobody and returns its exit code (-1 when it did not end within 60 s).
int run(const QString& script);
// A shell script run as nobody in the background (a lock holder); killed when the object goes.
class TBackground final {
 public:
  explicit TBackground(const QString& script);
  ~TBackground();
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;

 private:
  QProcess FProcess;
};
std::unique_ptr<TBackground> start(const QString& script);
// Whether step returns within ms: it runs on a thread of its own, which is left behind when it
// hangs (on a FIFO or a lock another account holds), so the test fails instead of hanging.
bool returns(const std::function<void()>& step, int ms = 60000);
// The shell form of a path: single-quoted.
QString quoted(const QString& path);
}  // namespace otheraccount

#define SKIP_WITHOUT_OTHER_ACCOUNT()                                                                        \
  do {                                                                                                      \
    if (const QString why = otheraccount::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString(); \
  } while (false)
