// What the screenshot program's parts share: the output folders, waiting for the window system,
// saving a widget, a modal window, a menu or the screen as a picture, the sample settings
// document, and "tolvane /svc ..." as a shell runs it.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QWidget;
class TfrmMainForm;

namespace shots {
// The folder the pictures go to (with its slash).
extern QString gOut;
// The manual's picture folder; empty: none written.
extern QString gManual;
// The pictures written so far.
extern int gCount;

// Runs the event loop for ms milliseconds.
void settle(int ms = 250);
void save(QWidget* w, const QString& name);
// The tip of the day started again and scrolled until it stands near the strip's left edge.
void tipIntoView(TfrmMainForm* form);
// A picture of the manual: the widget as it is now, unless no manual folder was given.
void saveForManual(QWidget* w, const QString& name);
// Saves a modal window and closes it, ending its event loop.
void saveAndClose(QWidget* w, const QString& name);
// Shows whatever run() opens modally, saves it and closes it.
void saveModal(const QString& name, const std::function<void()>& run, int delayMs = 300);
// Saves the next modal window that shows within 30 s (one a command's end brings), then closes
// it.
void saveNextModal(const QString& name, int triesLeft = 300);
void saveMenu(QMenu* menu, const QPoint& at, const QString& name);
void writeSampleSettings(const QString& base, const QString& file);
// The screen as it shows the window and whatever popup is open over it.
void saveScreen(QWidget* window, const QString& name, int extraHeight = 0);
// "tolvane /svc ..." as a shell runs it.
bool svc(const QStringList& args);
bool waitUntil(const std::function<bool()>& done, int ms = 30000);

// The ribbon's tabs, menus and sizes in the window's language.
void saveRibbon(TfrmMainForm& form, const QString& base);
// A window started minimised keeps the classic menu and tool bar: restored, it shows them.
void saveClassicMenu(const QString& base);
// The Service page in each state of a real service, the options dialog, the menu and the boxes
// of the service's settings document.
void serviceScreenshots(const QString& base);
}  // namespace shots
