// The recent-files list of the document frame: at most ten full paths, most recent first, shown
// in the "&Recent files" submenu (disabled while empty). Paths are compared exactly, as Linux
// file names are. Adding a listed path moves it to the top; adding a new one inserts it at the
// top and drops the entries beyond the tenth.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;

class TRecentFiles final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxFiles = 10;
  explicit TRecentFiles(QObject* parent = nullptr);
  ~TRecentFiles() override;

  void add(const QString& fileName);
  void remove(const QString& fileName);
  const QStringList& files() const { return FFiles; }
  // One path a line, CR LF between them, most recent first.
  QString text() const;
  // Replaces the list, keeping the stored order (empty lines and repeats skipped, ten at most).
  void setText(const QString& text);

  QMenu* menu() const { return FMenu; }

 signals:
  // An entry of the submenu was chosen.
  void fileChosen(const QString& fileName);

 private:
  void rebuildMenu();
  QStringList FFiles;
  QMenu* FMenu;
};
