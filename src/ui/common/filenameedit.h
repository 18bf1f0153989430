// A file-name edit: a line edit with a browse button beside it that opens a file dialog and puts
// the chosen name (not quoted) into the edit. The object name is the edit's; the line edit itself
// is lineEdit().
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TFileNameEdit final : public QWidget {
  Q_OBJECT
  // The browse dialog's texts as the window's translation sees them.
  Q_PROPERTY(QString Title MEMBER DialogTitle)
  Q_PROPERTY(QString Filter MEMBER Filter)
 public:
  enum TDialogKind {
    dkOpen,  // a file that exists
    dkSave,  // any name (a file that may not exist yet)
  };
  TFileNameEdit(const QString& name, TDialogKind kind, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* lineEdit() const { return FEdit; }
  QToolButton* browseButton() const { return FBrowse; }

  // The browse dialog: filter in the program's notation ("Name (*.x)|*.x|All files (*.*)|*.*"),
  // title, default extension.
  QString Filter;
  QString DialogTitle;
  QString DefaultExt;

 signals:
  void textChanged(const QString& text);

 private:
  void browse();
  TDialogKind FKind;
  QLineEdit* FEdit;
  QToolButton* FBrowse;
};
