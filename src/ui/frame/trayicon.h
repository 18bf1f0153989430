// The program's tray icon: shown from the start where the desktop has a tray, with the hint
// "Tolvane" until the window's title sets it to the program's name, "-" and the document's file
// name. A click or double click on it restores the hidden window or hides the shown one;
// minimising the window hides it to the icon; "/HIDDEN" leaves only the icon.
//
// Where the desktop has no tray (a bare X server, some desktops without the extension) nothing is
// ever hidden: "/HIDDEN" leaves the window shown and minimising keeps it in the task bar, so the
// window can always be had back.
#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <optional>

class QWidget;

class TTrayIcon final : public QObject {
  Q_OBJECT
 public:
  explicit TTrayIcon(QWidget* window);
  ~TTrayIcon() override;

  // Whether the desktop has a tray (a test may say so itself).
  bool available() const;
  void setAvailableForTesting(std::optional<bool> available) { FAvailable = available; }

  QString hint() const;
  void setHint(const QString& hint);
  // Shows the icon where there is a tray.
  void activate();
  bool isShown() const { return FIcon->isVisible(); }

  // A click or double click: restores the hidden or minimised window, hides the shown one.
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  // "/HIDDEN": only the icon stays (without a tray the window stays as it is).
  void hideApplication();
  void restoreApplication();
  QSystemTrayIcon* icon() const { return FIcon; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QWidget* FWindow;
  QSystemTrayIcon* FIcon;
  std::optional<bool> FAvailable;
};
