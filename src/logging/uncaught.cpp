/*
 * Handles an exception that reached a top-level boundary. reportUncaughtException rethrows the
 * exception being handled, writes it to the diagnostic log and as one line to standard error, and
 * sets a process-wide flag. uncaughtException then ends the program with code 1: it queues
 * QCoreApplication::exit on the application, or calls _exit when there is none. The terminate
 * handler reports whatever exception is current and always calls _exit(1). eventHandlerFailed lets
 * EAbort pass silently and treats every other exception as uncaught.
 */
#include "logging/uncaught.h"

#include <QCoreApplication>
#include <atomic>
#include <exception>

#include <unistd.h>

#include "base/exception.h"
#include "base/unixfd.h"
#include "logging/logger.h"

namespace {
// Set before any output is attempted, so uncaughtExceptionReported answers true even when the
// report itself fails.
std::atomic<bool> gReported{false};

[[noreturn]] void lastResort() {
  // A non-null current exception means terminate was reached with an exception in flight;
  // rethrowing it inside try makes it the one being handled, which the bare throw in
  // reportUncaughtException needs.
  if (std::current_exception()) {
    try {
      throw;
    } catch (...) {
      reportUncaughtException("a place that cannot pass it on");
    }
  } else {
    static const char text[] = "Unexpected error: the program was told to terminate (the program ends)\n";
    // sizeof text - 1 leaves out the terminating NUL.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
  }
  ::_exit(1);
}
}  // namespace

void reportUncaughtException(const char* where) noexcept {
  gReported = true;
  try {
    const QString place = QString::fromUtf8(where);
    QString message;
    try {
      // Rethrows the caller's active exception; outside a catch block there is none, and the
      // language then calls std::terminate.
      throw;
    } catch (const std::exception& e) {
      message = exceptionMessage(e);
      log(QStringLiteral("Unexpected error in %1: the program ends").arg(place), llError, &e);
    } catch (...) {
      message = QStringLiteral("an exception of an unknown type");
      log(QStringLiteral("Unexpected error in %1 (%2): the program ends").arg(place, message), llError);
    }
    writeAll(STDERR_FILENO,
             QStringLiteral("Unexpected error in %1: %2 (the program ends)\n").arg(place, message).toUtf8());
  } catch (...) {
    // Any failure while formatting or logging ends here, so the function keeps its noexcept
    // promise with a fixed line written by a raw write.
    static const char text[] = "Unexpected error (the program ends)\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
  }
}

void uncaughtException(const char* where) noexcept {
  reportUncaughtException(where);
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application there is no event loop that could end, so the process ends at once.
  if (!app) ::_exit(1);
  // Queued, also on the main thread: the handler returns to the event loop first, and an exit
  // asked for before the loop runs still ends it once it does.
  QMetaObject::invokeMethod(
      app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

bool uncaughtExceptionReported() noexcept { return gReported; }

void installTerminateHandler() { std::set_terminate(lastResort); }

bool eventHandlerFailed() noexcept {
  try {
    // EAbort returns true with nothing logged; anything else is reported, the program is asked to
    // end, and false is returned.
    throw;
  } catch (const EAbort&) {
    return true;  // a silent abort ended its handler, as it should
  } catch (...) {
    uncaughtException("an event handler");
    return false;
  }
}
