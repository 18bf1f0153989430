// What becomes of an exception that nothing on its way handled. Every boundary where one could
// otherwise end the program by abort catches it: main, the dispatch of every event
// (TGuardedApplication's notify, in every thread with an event loop) and the entry of every
// thread of our own (threadEntry). The exception is written to the diagnostic log with its stack
// and as one line to standard error, and the program ends with exit code 1: the main thread's
// event loops end with that code, from whatever thread the exception came. A terminate handler
// is the last resort for what still gets past (it ends the process at once, with code 1).
//
// A silent abort (EAbort) that reaches an event's dispatch has done its job, ending that handler
// without a message: it ends nothing more.
#pragma once

#include <QObject>
#include <QString>
#include <utility>

class QEvent;

// Call inside a catch block: writes the exception being handled, caught in `where` ("main", "an
// event handler", a thread's name), to the diagnostic log and to standard error. Never throws.
void reportUncaughtException(const char* where) noexcept;
// The same, then asks the program to end with exit code 1 (from any thread; a thread without an
// application to end ends the process).
void uncaughtException(const char* where) noexcept;
// Whether an uncaught exception was reported: the program's exit code is then 1.
bool uncaughtExceptionReported() noexcept;
// Installs the terminate handler.
void installTerminateHandler();
// The body of notify's guard: false when the exception ended the program's work.
bool eventHandlerFailed() noexcept;

// The entry of a thread of our own.
template <typename F>
void threadEntry(const char* name, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    uncaughtException(name);
  }
}

// QCoreApplication or QApplication whose every event dispatch is guarded.
template <class TApplication>
class TGuardedApplication final : public TApplication {
 public:
  using TApplication::TApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return TApplication::notify(receiver, event);
    } catch (...) {
      return eventHandlerFailed();
    }
  }
};
