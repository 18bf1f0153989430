// Helpers of the desktop's widget tests: answering the modal boxes and dialogs the window opens
// (they run event loops of their own), and a main window set up as the program sets it up.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>

#include "ui/frame/mainform.h"

class QWidget;
class TPushedMessageProcessor;
class TSettings;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{\n";
  for (const QString& s : l) *os << "  \"" << s.toStdString() << "\"\n";
  *os << "}";
}

namespace uitest {

// Answers the modal widgets that open, in order: each answer gets the widget and closes it. The
// texts of the message boxes met are kept (in display form: "\n" line breaks).
class TModalDriver final : public QObject {
 public:
  TModalDriver();
  ~TModalDriver() override;
  using TAnswer = std::function<void(QWidget*)>;
  void expect(TAnswer answer);
  // Presses a standard button of a message box (Ok, Yes, No, Cancel).
  void press(QMessageBox::StandardButton button);
  // Accepts a file dialog with these files (names with their folder).
  void chooseFiles(const QStringList& files);
  // Rejects whatever dialog opens.
  void cancel();
  int pending() const { return int(FAnswers.size()); }
  // Waits until every answer was used.
  bool waitDone(int timeoutMs = 5000);
  QStringList texts;       // message boxes: their texts
  QStringList captions;    // message boxes: their captions
  QStringList unexpected;  // modal widgets nobody expected (closed)

 private:
  void poll();
  std::deque<TAnswer> FAnswers;
  QPointer<QWidget> FLast;
  QTimer FTimer;
};

// The desktop's process-wide set-up: message boxes and delayed messages.
class TDesktopEnvironment final {
 public:
  TDesktopEnvironment();
  ~TDesktopEnvironment();
  TPushedMessageProcessor& delayed() { return *FDelayed; }

 private:
  std::unique_ptr<TPushedMessageProcessor> FDelayed;
};

// A main window as the program makes it, shown, with its after-creation step done.
std::unique_ptr<TfrmMainForm> createForm(const QStringList& parameters = {});
// Lets the event loop run for a while.
void spin(int ms);
// The language of the per-user state, which the next main window starts with.
void configureLanguage(const QString& language);
QString configuredLanguage();
// The live log's messages without their stamps.
QStringList liveLogMessages(TfrmMainForm& form);

// A test with the desktop's set-up, a private runtime folder (locks, AppDDE), a command that does
// nothing, and the main window it opens.
class TFormTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A document that can be watched as it is (watching base + "watched"); change adjusts it.
  QString document(const QString& name, const std::function<void(TSettings&)>& change = nullptr);
  void open(const QStringList& parameters = {});
  void activate();
  // An edit of the user's (the notes).
  void edit();

  QString base, command;
  TDesktopEnvironment env;
  TModalDriver driver;
  std::unique_ptr<TfrmMainForm> form;
};

}  // namespace uitest
