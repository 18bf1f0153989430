// The window's settings document: the document itself, whether the window holds edits not yet
// saved, opening, saving and saving under another name, the question before edits are lost, the
// title the document gives the window and the recent files.
//
// The window supplies what only it knows through TDocumentView: the document class, the two
// transfers between its controls and the document, and how it asks the question. The controller
// tells the window by titleChanged() whenever the title changes (the file or the changed state)
// and by recentAdded() whenever a file becomes the most recent one.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QWidget;
class TDialogStrings;
class TRecentFiles;
class TSettingsBase;

class TDocumentView {
 public:
  virtual ~TDocumentView() = default;
  // A new, empty object of the document class.
  virtual std::unique_ptr<TSettingsBase> createDocument() = 0;
  // The document into the window's controls; the window's controls into target.
  virtual void loadSettings() = 0;
  virtual void saveSettings(TSettingsBase& target) = 0;
  // "Save current settings?" (the numbered text of the question): Yes, No or Cancel.
  virtual int askSaveCurrentSettings(int textNumber) = 0;
};

class TDocumentController final : public QObject {
  Q_OBJECT
 public:
  // window: the parent of the file dialogs and of the recent files' menu; openDialog and
  // saveDialog: the translated texts of the two file dialogs.
  TDocumentController(TDocumentView& view, QWidget* window, const TDialogStrings& openDialog,
                      const TDialogStrings& saveDialog);
  ~TDocumentController() override;

  // Makes the document, with the built-in defaults.
  void createDocument();
  bool hasDocument() const { return FDocument != nullptr; }
  TSettingsBase& document() { return *FDocument; }
  // The document's file; empty while untitled.
  QString fileName() const;
  // The document extension upper-cased with its dot (".TVX").
  QString defaultExt() const;

  bool hasChanged() const { return FChanged; }
  void setHasChanged(bool value);
  // The window's title: the file's name (or "Untitled") and the changed mark, without the
  // program's name.
  QString title() const;

  // After the question about pending edits (Cancel opens nothing); a load failure raises and
  // leaves the window as it was.
  void open(const QString& fileName);
  // open() for an entry of the recent files: one that fails to open leaves the list.
  void openRecent(const QString& fileName);
  void saveTo(const QString& fileName);
  // The file dialogs: Open; Save (Save as while untitled) and Save as, false when the user
  // cancelled the dialog.
  void chooseAndOpen();
  bool save();
  bool saveAs();
  // The window's values as the defaults document the next start loads (raises when it cannot
  // be written).
  void saveAsDefaults();

  TRecentFiles* recentFiles() const { return FRecentFiles; }
  void addToRecent(const QString& fileName);

 signals:
  void titleChanged();
  void recentAdded(const QString& fileName);
  // The list of recent files changed without a file being added (one that failed was removed).
  void recentRemoved();

 private:
  TDocumentView& FView;
  QWidget* FWindow;
  const TDialogStrings& FOpenDialog;
  const TDialogStrings& FSaveDialog;
  std::unique_ptr<TSettingsBase> FDocument;
  bool FChanged = false;
  TRecentFiles* FRecentFiles;
};
