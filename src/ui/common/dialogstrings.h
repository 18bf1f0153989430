// The texts of a file dialog that a window opens when asked (title and filter), kept as a
// component of the window so that the window's translation reaches them under the dialog's name
// ("OpenDialog.Title", "OpenDialog.Filter"). The filter is in the program's notation:
// "Tolvane Files (*.tvx)|*.tvx|All files (*.*)|*.*".
#pragma once

#include <QObject>
#include <QString>

class TDialogStrings final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Title MEMBER Title)
  Q_PROPERTY(QString Filter MEMBER Filter)
 public:
  TDialogStrings(const QString& name, const QString& title, const QString& filter, QObject* parent);

  QString Title;
  QString Filter;
};
