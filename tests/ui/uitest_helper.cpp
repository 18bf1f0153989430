/*
 * Sets up the widget tests' helpers: a driver that looks for the application's active modal widget
 * every 10 ms and hands each new one to the next queued answer, an environment that installs the
 * desktop message presenter for its own lifetime, and a fixture that builds a private folder tree,
 * environment and do-nothing command before a main window opens. A static initialiser registers
 * the classes and the reset hooks that testenv runs. Answers must be queued before the action that
 * opens the widget, because a widget met with an empty queue is closed at once and listed as
 * unexpected.
 */
#include "uitest.h"

#include "app/commandline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "engine/messagefunctions.h"
#include "service/servicemessagepresenter.h"
#include "settings/fileregistry.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/delayedmessages.h"
#include "ui/common/messagepresenter.h"
#include "ui/frame/defaultformdata.h"
#include "ui/pages/livelogpage.h"
#include "ui/pages/notespage.h"
#include "ui/translation/baseform.h"
#include "ui/translation/translationlanguages.h"
#include "ui/watching/enginebinding.h"

namespace uitest {
namespace {
// Runs once during static initialisation, before any test; the bool exists only so that the lambda
// runs.
const bool registered = [] {
  registerSettingsClasses();
  registerDesktopClasses();
  // Each reset frees the application stores, so data saved by one test, for example through
  // configureLanguage, is not left loaded for the next.
  testenv::registerReset([] { freeApplicationStores(); });
  // Every test starts without a translation, as a user whose language is English.
  testenv::registerReset([] {
    resetLanguageForTesting();
    setLocalLanguageNameForTesting(QStringLiteral("English"));
  });
  return true;
}();
}  // namespace

// The timer runs from construction until the driver is destroyed. QTimer also fires inside the
// nested event loops that modal boxes and dialogs run, and that is how poll sees them.
TModalDriver::TModalDriver() {
  FTimer.setInterval(10);
  connect(&FTimer, &QTimer::timeout, this, &TModalDriver::poll);
  FTimer.start();
}

TModalDriver::~TModalDriver() = default;

// Answers are used first in, first out: chooseFiles followed by press(Ok) answers a file dialog
// first and then the message box that comes after it.
void TModalDriver::expect(TAnswer answer) { FAnswers.push_back(std::move(answer)); }

void TModalDriver::press(QMessageBox::StandardButton button) {
  expect([button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A widget that is not a message box is closed without a button press, and the answer is still
    // used up.
    if (!box) {
      w->close();
      return;
    }
    // If the box has no such button, done ends its loop with the button's value as the result, so
    // exec returns as if that button had been pressed.
    if (QAbstractButton* b = box->button(button))
      b->click();
    else
      box->done(int(button));
  });
}

void TModalDriver::chooseFiles(const QStringList& files) {
  expect([files](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) {
      w->close();
      return;
    }
    // Typed into the name field, as a user would: quoted names with their folders.
    QStringList quoted;
    // Each name is quoted, because the several-file form the dialog reads is "/t/a.txt" "/t/b.dat"
    // with a space between them.
    for (const QString& f : files) quoted << QLatin1Char('"') + f + QLatin1Char('"');
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      edit->setText(files.size() == 1 ? files.first() : quoted.join(' '));
    static_cast<QDialog*>(dialog)->accept();
  });
}

// Dialogs are rejected, so their exec returns Rejected. Any other widget is only closed.
void TModalDriver::cancel() {
  expect([](QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
      d->reject();
    else
      w->close();
  });
}

// poll takes an answer off the queue before that answer's single-shot call runs, so this can
// return true while the last answer is still waiting in the event loop.
bool TModalDriver::waitDone(int timeoutMs) {
  return testenv::waitFor([this] { return FAnswers.empty(); }, timeoutMs);
}

void TModalDriver::poll() {
  QWidget* w = QApplication::activeModalWidget();
  // FLast keeps the timer from answering the same widget again on each tick while it stays open.
  // Because it is a QPointer, it becomes null when its widget is deleted, so a new widget at a
  // reused address still counts as new.
  if (!w || w == FLast || !w->isVisible()) return;
  FLast = w;
  // The text and caption of every message box are recorded, whether it was expected or not.
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    texts << box->text();
    captions << box->windowTitle();
  }
  // An entry reads like "QMessageBox: its text", or the class name and the window title for other
  // widgets.
  if (FAnswers.empty()) {
    unexpected << w->metaObject()->className() + QStringLiteral(": ") +
                      (qobject_cast<QMessageBox*>(w) ? static_cast<QMessageBox*>(w)->text()
                                                     : w->windowTitle());
    if (auto* d = qobject_cast<QDialog*>(w))
      d->reject();
    else
      w->close();
    return;
  }
  TAnswer answer = std::move(FAnswers.front());
  FAnswers.pop_front();
  // Answered from the event loop, not from inside this timer's signal.
  QTimer::singleShot(0, w, [w, answer] { answer(w); });
}

// The presenter is installed before the delayed-message processor is created. The destructor
// undoes both in the reverse order.
TDesktopEnvironment::TDesktopEnvironment() {
  setMessagePresenter(std::make_unique<TDesktopMessagePresenter>());
  FDelayed = std::make_unique<TPushedMessageProcessor>();
}

TDesktopEnvironment::~TDesktopEnvironment() {
  FDelayed.reset();
  // On destruction the service presenter is put back.
  setMessagePresenter(std::make_unique<TServiceMessagePresenter>());
}

std::unique_ptr<TfrmMainForm> createForm(const QStringList& parameters) {
  // The command line is read as the program's entry reads it.
  auto form = std::make_unique<TfrmMainForm>(testenv::testFolder(),
                                             desktopCommandLine(parameters, testenv::testFolder()));
  // The pointer stays off the window: a button under it would put its status text in the status
  // bar.
  QCursor::setPos(form->frameGeometry().bottomRight() + QPoint(200, 200));
  form->show();
  // The result of waitFor is not checked, so the form is returned after 5 s even if created()
  // never became true.
  testenv::waitFor([&] { return form->created(); }, 5000);
  return form;
}

void configureLanguage(const QString& language) {
  ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TDefaultFormData>()->setLanguage(language);
  SaveApplicationStore(cvaCurrent, frftUser);
}

QString configuredLanguage() {
  // GetData creates nothing, so when no form data has been stored the result is an empty string.
  TDefaultFormData* data = ApplicationStore(cvaCurrent, frftUser)->GetData<TDefaultFormData>();
  return data ? data->Language() : QString();
}

void spin(int ms) {
  // A nested loop runs timers and queued events for ms milliseconds, the driver's poll among them,
  // and then quits.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QStringList liveLogMessages(TfrmMainForm& form) {
  QStringList out;
  // Each line loses its first 18 characters, which are taken as the stamp; a line shorter than
  // that becomes empty.
  for (const QString& line : form.binding().liveLogLines()) out << line.mid(18);
  return out;
}

void TFormTest::SetUp() {
  // Paths are joined by plain concatenation, so base is used with its trailing separator, as in
  // base + "watched".
  base = testenv::testFolder();
  QDir().mkpath(base + "watched");
  QDir().mkpath(base + "run");
  qputenv("XDG_RUNTIME_DIR", (base + "run").toUtf8());
  // The window's Service page looks at a service of the test's own, never at the machine's.
  qputenv("TOLVANE_SERVICE_MANAGER", "builtin");
  qputenv("TOLVANE_SERVICE_ROOT", (base + "service-root").toUtf8());
  command = base + "record.sh";
  testenv::writeFile(command, "#!/bin/sh\nexit 0\n", true);
}

// The form is destroyed first, while the variables still point at the private folders. Then they
// are removed, so the next test starts without them.
void TFormTest::TearDown() {
  form.reset();
  qunsetenv("XDG_RUNTIME_DIR");
  qunsetenv("TOLVANE_SERVICE_MANAGER");
  qunsetenv("TOLVANE_SERVICE_ROOT");
}

// The defaults are: watch base/watched, run the do-nothing command with "%FILE%", use run mode 0,
// and watch new files with no wait. change runs last, so it can override any of these. A relative
// name is saved under base, and an absolute one where it points.
QString TFormTest::document(const QString& name, const std::function<void(TSettings&)>& change) {
  TSettings s;
  s.setFolder(base + "watched");
  s.setCommand(command);
  s.setCommandLine("%FILE%");
  s.setHowToRun(0);
  s.setWatchNew(true);
  s.setNewWaitSeconds(0);
  if (change) change(s);
  const QString path = QDir::isRelativePath(name) ? base + name : name;
  s.saveToFile(path);
  return path;
}

void TFormTest::open(const QStringList& parameters) { form = createForm(parameters); }

void TFormTest::activate() {
  form->activateWindow();
  // An ASSERT in a void helper returns only from activate; the calling test carries on after the
  // failure is recorded.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void TFormTest::edit() { form->notesPage()->notes->setPlainText("edited"); }

}  // namespace uitest
