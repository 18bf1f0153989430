// Page 0, "Folders to Watch": the folders (one a line), subfolders, existing files, polling, the
// file types, the settling wait and the kinds of change to watch; the folder browser and the
// folder test's button.
#pragma once

#include <QStringList>

#include "ui/pages/settingspage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TDialogStrings;

class TFoldersPage final : public TSettingsPage {
  Q_OBJECT
 public:
  explicit TFoldersPage(QWidget* parent = nullptr);
  void loadSettings(const TSettings& settings) override;
  QWidget* validationFocus() const override;
  // The lines of the folders memo as they stand.
  QStringList folderLines() const;
  bool watchAccessChecked() const;

  // Appends a line to the folders memo (an undoable edit that marks the window changed).
  void appendFolderLine(const QString& line);
  // Browse: the folder picker; the chosen folder is appended with a trailing "/".
  void bFolderBrowseClick();
  // Enables "Seconds between polls" and its label exactly while polling is checked.
  void pollingClick();

  QPlainTextEdit* folder = nullptr;
  QCheckBox* subfolders = nullptr;
  QCheckBox* handleExisting = nullptr;
  QCheckBox* polling = nullptr;
  QLabel* Label10 = nullptr;
  QSpinBox* pollEverySeconds = nullptr;
  QComboBox* fileTypes = nullptr;
  QSpinBox* newWaitSeconds = nullptr;
  QCheckBox* watchNew = nullptr;
  QCheckBox* watchModify = nullptr;
  QCheckBox* watchDelete = nullptr;
  QCheckBox* watchAccess = nullptr;
  QCheckBox* ignoreFolders = nullptr;
  QPushButton* bFolderBrowse = nullptr;
  QPushButton* btnFolderTest = nullptr;
  TDialogStrings* FolderDialog = nullptr;

 signals:
  // The user ticked or cleared "Accessed (open) files" (not when loadSettings sets it).
  void watchAccessToggled(bool checked);
};
