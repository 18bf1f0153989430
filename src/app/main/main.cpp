// Program entry: chooses the run mode from the command line. "/console" (any case, "/" or "-",
// anywhere) runs the engine without a window; "/svc" is the service; anything else the desktop,
// whose widgets live in a module loaded only then.
#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "app/commandline.h"
#include "app/consolefront.h"
#include "app/desktoploader.h"
#include "app/servicefront.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/signalchannel.h"
#include "base/version.h"
#include "logging/crashhandler.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "settings/settings.h"

namespace {
// A descriptor 0-2 closed at start would be handed out by the next open(): the diagnostic log
// would become standard output and receive the live log. Each closed one is opened on /dev/null.
void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);  // the lowest free descriptor: fd itself
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void printText(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
  std::fflush(to);
}
}  // namespace

// The program; main() guards it.
static int runProgram(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const TCommandLine commandLine = readCommandLine(args);
  // The one way Unix signals reach the console and the service. The console answers its signals
  // from the very start: one that comes while the start-up still runs (or waits for a parameter
  // pipe) is kept in the channel and answered as soon as it can be.
  TSignalChannel signalChannel;
  if (commandLine.ConsoleSwitch) {
    signalChannel.catchSignal(SIGTERM);
    signalChannel.catchSignal(SIGINT);
    signalChannel.catchSignal(SIGHUP, true);
  }

  // The folder the program was started in: the user folder becomes current on the first run.
  const QString startFolder = QDir::currentPath();
  if (commandLine.Help) {
    printText(stdout, consoleUsage() + QLatin1Char('\n') + serviceUsage());
    return 0;
  }
  if (commandLine.Version) {
    printText(stdout, QStringLiteral("Tolvane %1\n").arg(programVersionText()));
    return 0;
  }

  const QStringList& params = commandLine.Parameters;
  const bool service = commandLine.Front == TFront::Service;
  // The service's diagnostic log has a name of its own; it must be set before the first entry.
  if (service) DefaultLogNameProvider = [] { return ServiceLogName(); };
  registerSettingsClasses();

  // The diagnostic log first: everything writes to it. Without a folder for it (no HOME, no data
  // folder in the environment) the program does not start.
  try {
    TLogger::GetLogger();
  } catch (const std::exception& e) {
    printText(stderr, QStringLiteral("Cannot set up the diagnostic log: %1\n").arg(exceptionMessage(e)));
    return 1;
  }
#ifndef TOLVANE_SANITIZED
  installCrashHandler();
#endif
  try {
    applyLoggingSwitches(params);
  } catch (const std::exception& e) {
    printText(stderr, exceptionMessage(e) + QLatin1Char('\n'));
    return 1;
  }
  if (service) TLogger::GetLogger()->setLogProcessID(true);
  logDebug(QStringLiteral("Starting application"));

  int code = 2;
  if (service) {
    code = runServiceFront(startFolder, commandLine, argc, argv, signalChannel);
  } else if (commandLine.Front == TFront::Desktop) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      printText(stderr, QStringLiteral("tolvane: no display to show the window on (neither DISPLAY nor "
                                       "WAYLAND_DISPLAY is set); run \"tolvane /console\" to watch "
                                       "without a window\n"));
    } else {
      code = runDesktopModule(argc, argv, startFolder, params);
    }
  } else {
    // Qt's own event dispatcher wakes the main thread once per batch of posted events, where the
    // GLib one writes its wake-up descriptor for every event a monitor posts.
    const bool setNoGlib = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (setNoGlib) qputenv("QT_NO_GLIB", "1");
    TGuardedApplication<QCoreApplication> app(argc, argv);
    if (setNoGlib) qunsetenv("QT_NO_GLIB");  // not for the commands
    TConsoleFront front(startFolder, params, signalChannel);
    code = front.run();
  }
  logDebug(QStringLiteral("Closing application."));
  finalizeLogging();
  return code;
}

int main(int argc, char** argv) {
  openClosedStandardDescriptors();
  // No exception ends the program by abort: what gets here is reported, and the exit code is 1.
  installTerminateHandler();
  int code = 1;
  try {
    code = runProgram(argc, argv);
  } catch (...) {
    reportUncaughtException("main");
    finalizeLogging();
  }
  return uncaughtExceptionReported() ? 1 : code;
}
