/*
 * Keeps the recent-files list and its submenu in step: add, remove and setText change FFiles and
 * then rebuild the whole menu, so the actions always match the list. The menu is made without a
 * QObject parent and is deleted by the destructor.
 */
#include "ui/frame/recentfiles.h"

#include <QMenu>

#include "ui/translation/stringloader.h"

TRecentFiles::TRecentFiles(QObject* parent)
    : QObject(parent), FMenu(new QMenu(QStringLiteral("&Recent files"))) {
  FMenu->setObjectName(QStringLiteral("mnuRecentFiles"));
  // Built at once so that the menu starts disabled while the list is empty.
  rebuildMenu();
}

TRecentFiles::~TRecentFiles() { delete FMenu; }

void TRecentFiles::add(const QString& fileName) {
  if (fileName.isEmpty()) return;
  // Moves a listed path to the top rather than listing it twice; for example [a, b, c] with add(b)
  // becomes [b, a, c].
  FFiles.removeAll(fileName);
  FFiles.prepend(fileName);
  while (FFiles.size() > kMaxFiles) FFiles.removeLast();
  rebuildMenu();
}

void TRecentFiles::remove(const QString& fileName) {
  if (FFiles.removeAll(fileName) > 0) rebuildMenu();
}

QString TRecentFiles::text() const { return FFiles.join(QStringLiteral("\r\n")); }

void TRecentFiles::setText(const QString& text) {
  FFiles.clear();
  // Splitting on LF and dropping a trailing CR reads both CR LF and bare LF text; "a\r\nb" gives
  // [a, b].
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.isEmpty() || FFiles.contains(line)) continue;
    // Tested after the skips, so only kept lines count toward the ten.
    if (FFiles.size() >= kMaxFiles) break;
    FFiles << line;
  }
  rebuildMenu();
}

void TRecentFiles::rebuildMenu() {
  FMenu->clear();
  for (int i = 0; i < FFiles.size(); ++i) {
    const QString file = FFiles[i];
    // Shown with an accelerator number; a "&" in a path is shown as it is.
    QString label = file;
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    // Entries one to nine get "&1" to "&9"; the tenth reads "1&0", so 0 is its accelerator.
    QAction* a = FMenu->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(label)
                                        : QStringLiteral("1&0 %1").arg(label));
    a->setData(file);
    TStringLoader::MakeUntranslatable(a, QStringLiteral("*"));
    // The path is captured by value; the next rebuild's clear() deletes these actions together
    // with their connections.
    connect(a, &QAction::triggered, this, [this, file] { emit fileChosen(file); });
  }
  FMenu->setEnabled(!FFiles.isEmpty());
  // The submenu's entry in its parent menu is disabled as well as the menu.
  FMenu->menuAction()->setEnabled(!FFiles.isEmpty());
}
