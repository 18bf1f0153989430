/*
 * Ties one window to a system tray icon: the constructor makes the icon, connects its activation
 * and installs itself as the window's event filter, so that minimising hides the window to the
 * icon. Each path that hides the window first asks available(), where a test's value in FAvailable
 * replaces the platform's answer. Without a tray the window is never hidden by this code.
 * restoreApplication clears the minimised state before showing, so a window hidden while minimised
 * comes back usable.
 */
#include "ui/frame/trayicon.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "logging/logger.h"

TTrayIcon::TTrayIcon(QWidget* window) : QObject(window), FWindow(window), FIcon(new QSystemTrayIcon(this)) {
  setObjectName(QStringLiteral("TrayIcon"));
  FIcon->setIcon(QIcon(InstallFolder() + QStringLiteral("tolvane.svg")));
  FIcon->setToolTip(programDisplayName());
  connect(FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::iconActivated);
  window->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() = default;

// The value set by a test, when there is one, wins over the platform's answer.
bool TTrayIcon::available() const { return FAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

QString TTrayIcon::hint() const { return FIcon->toolTip(); }

void TTrayIcon::setHint(const QString& hint) { FIcon->setToolTip(hint); }

void TTrayIcon::activate() {
  if (available()) FIcon->show();
}

void TTrayIcon::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  // Other activations, such as the context-menu or middle click, are ignored.
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
  // A window that is visible but minimised is restored rather than hidden.
  if (FWindow->isVisible() && !FWindow->isMinimized())
    FWindow->hide();
  else
    restoreApplication();
}

void TTrayIcon::hideApplication() {
  if (!available()) {
    // Hidden or minimised without a tray icon (and perhaps without a task bar) the window could
    // not be had back.
    logWarning(QStringLiteral("No system tray: /HIDDEN leaves the window shown"));
    return;
  }
  FIcon->show();
  FWindow->hide();
}

void TTrayIcon::restoreApplication() {
  // Only the minimised bit is cleared, so a maximised window comes back maximised.
  FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* e) {
  // Minimising hides the window to the icon, once the window system has minimised it.
  if (watched == FWindow && e->type() == QEvent::WindowStateChange && FWindow->isMinimized() &&
      FWindow->isVisible() && available()) {
    FIcon->show();
    // Hiding waits for the next turn of the event loop, after the state change is done; the check
    // runs again in case the window was restored meanwhile.
    QTimer::singleShot(0, FWindow, [w = FWindow] {
      if (w->isMinimized()) w->hide();
    });
  }
  // The event is never consumed.
  return QObject::eventFilter(watched, e);
}
