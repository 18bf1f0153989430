// The message functions: how the program tells the user something outside its windows. The
// functions are free functions that forward to one process-wide presenter; each front installs
// its own (the desktop message boxes, the service and the console diagnostic lines). With the
// abort flag set, a function raises the silent abort "Operation aborted " + text after
// presenting, so the current operation ends without a further report.
#pragma once

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>

enum TMessageKind { mkInfoBox, mkInfo, mkError, mkWarning };

class TMessagePresenter {
 public:
  virtual ~TMessagePresenter() = default;
  // Shows the text; returns the button pressed (0 where nothing can be pressed).
  virtual int show(TMessageKind kind, const QString& text) = 0;
};

// A diagnostic line at the matching level (information, error, warning): what a front with
// nobody to show a message to does with it, and what happens to messages until a presenter is
// installed.
void writeMessageToLog(TMessageKind kind, const QString& text);

// Installs the process-wide presenter (main thread, at start-up) and returns the previous one.
// Until one is installed messages go to writeMessageToLog. A presenter is shown to outside any lock,
// so it is replaced only while no message is being presented (at start-up, at the end, in tests).
std::shared_ptr<TMessagePresenter> setMessagePresenter(std::shared_ptr<TMessagePresenter> presenter);

// Presents a message of this kind without aborting (what a front does with an engine's message).
void presentMessage(TMessageKind kind, const QString& text);

void ShowInfoBox(const QString& text);
int ShowInfoMessage(const QString& text, bool abort = false);
int ShowErrorMessage(const QString& text, bool abort = false);
int ShowWarningMessage(const QString& text, bool abort = false);
// Formatted twins: "%s", "%d" and "%%" in the format take the arguments in order.
int ShowErrorMessageFmt(const QString& format, std::initializer_list<QVariant> args, bool abort = false);
int ShowWarningMessageFmt(const QString& format, std::initializer_list<QVariant> args, bool abort = false);

// The "%s"/"%d"/"%%" formatting the twins use.
QString formatMessage(const QString& format, std::initializer_list<QVariant> args);
