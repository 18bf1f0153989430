// The desktop's message functions: ShowInfoBox and the information, error and warning dialogs as
// message boxes captioned with the application title and the title suffix.
//
// A box runs an event loop of its own, so it is shown at once only while a command of the window
// runs (TDirectMessages) and no other box is open. A message raised anywhere else (an engine
// tick, a posted event, engine code the window calls, which runs under TQueuedMessages, another
// thread) is queued and shown from the event loop once the code that raised it has returned; a
// queued message returns 0 at once. Boxes never stack: the queue shows one at a time.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <utility>

#include "engine/messagefunctions.h"

class QMessageBox;
class QWidget;

class TDesktopMessagePresenter final : public QObject, public TMessagePresenter {
  Q_OBJECT
 public:
  explicit TDesktopMessagePresenter(QObject* parent = nullptr);
  ~TDesktopMessagePresenter() override;

  // 0 for a queued message; else 1 (OK) for the dialogs and 0 for ShowInfoBox.
  int show(TMessageKind kind, const QString& text) override;

  bool isShowing() const { return FShowing; }
  int queuedCount();

 private:
  void post();
  void drain();
  int showBox(TMessageKind kind, const QString& text);

  QMutex FLock;  // FQueue, FPosted
  std::deque<std::pair<TMessageKind, QString>> FQueue;
  bool FPosted = false;
  bool FShowing = false;
};

// Messages raised while one exists (on the main thread) are shown at once.
class TDirectMessages final {
 public:
  TDirectMessages();
  ~TDirectMessages();
  TDirectMessages(const TDirectMessages&) = delete;
  TDirectMessages& operator=(const TDirectMessages&) = delete;
  static bool active();
};

// Runs fn as one step of the user's work from the event loop (a click, a command's end): its
// messages are shown at once, an exception is logged under where and shown, the silent abort ends
// it quietly.
void runUserStep(const char* where, const std::function<void()>& fn);

// Messages raised while one exists are queued, also inside a TDirectMessages scope: the window
// holds one while it calls into the engine.
class TQueuedMessages final {
 public:
  TQueuedMessages();
  ~TQueuedMessages();
  TQueuedMessages(const TQueuedMessages&) = delete;
  TQueuedMessages& operator=(const TQueuedMessages&) = delete;

 private:
  int FSaved;
};

// "tolvane - v1.0.0.0 : x64": the program file's name, its version and the platform; made once.
QString titleSuffix();
// The application title (the main window's title; "Tolvane" until it has one). documentName: the
// part of it that names the document, which is shortened first where the title is too long.
void setApplicationTitle(const QString& title, const QString& documentName = QString());
QString applicationTitle();
// The caption of message boxes: the application title, a blank and the title suffix.
QString messageCaption();
// Gives a message box the caption and a width that shows it whole: the box grows to the caption;
// a caption too long for the screen has the document's name shortened in its middle.
void setMessageCaption(QMessageBox& box, const QString& caption = messageCaption());
// A text for display: the line ends "\r\n" and "\r" of the program's texts become line breaks.
QString displayText(const QString& text);
// The window boxes are shown over: the active window, else the main window, else none.
QWidget* messageParent();
