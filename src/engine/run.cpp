#include "engine/run.h"

TRun::TRun(TRunHost* host, const QString& label, TRunCommand command)
    : FHost(host), FLabel(label), FId(label + QStringLiteral("  => ")), FCommand(std::move(command)) {}
TRun::~TRun() {
  Terminate();
  WaitFor();
  Join();
}
bool TRun::KillProcess(QString*) { return false; }
void TRun::DetachHost() {}
int TRun::liveCount() { return 0; }
bool TRun::waitForAll(int) { return true; }
QString TRun::exitCodeText(int code) {
  return QStringLiteral("Action Exit code:%1 Hex $%2")
      .arg(code)
      .arg(uint(code), 4, 16, QLatin1Char('0'))
      .toUpper();
}
void TRun::Execute() {}
