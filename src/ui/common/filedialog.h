// The desktop's one file dialog: Qt's own, sized so that its columns show whole, named for the
// translation and the tests, with the filter in the program's notation ("Tolvane Files
// (*.tvx)|*.tvx|All files (*.*)|*.*"). Messages raised while it is open wait until it has closed.
// Opening and saving documents, the action test's files, the folder browser and the browse buttons
// of file-name edits all use it.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

struct TFileDialogRequest {
  enum TKind {
    fdOpenFile,   // one file that exists
    fdOpenFiles,  // one or more files that exist
    fdSaveFile,   // a name that need not exist yet
    fdFolder,     // a folder (hidden ones shown)
  };
  TKind Kind = fdOpenFile;
  QString Name = {};  // the dialog's object name
  QString Title = {};
  QString Filter = {};           // the program's notation; empty: every file
  QString DefaultSuffix = {};    // added to a name typed without one, without its dot
  QString Folder = {};           // where the dialog opens; empty: where Qt opens it
  QString File = {};             // the name it proposes
  bool ReadOnly = false;         // fdOpenFile: offers no changes to the files shown
  bool ConfirmOverwrite = true;  // fdSaveFile: asks before an existing file is chosen
};

// The names chosen, with their folders; empty when the dialog was cancelled.
QStringList chooseFiles(QWidget* parent, const TFileDialogRequest& request);

// Qt's form of a filter in the program's notation: "Tolvane Files (*.tvx);;All files (*)".
QString qtFileFilter(const QString& filter);
