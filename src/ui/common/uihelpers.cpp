/*
 * Small widget factories and setters shared by pages, plus an edit-command dispatcher that reaches
 * the focused control's text editor by Qt slot name.
 */
#include "ui/common/uihelpers.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

void setHint(QWidget* widget, const QString& hint) {
  // Only the first bar splits: "Open|Opens a file" gives the tool tip "Open" and the status text
  // "Opens a file"; later bars stay in the status text, and a hint with no bar serves both.
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  widget->setToolTip(bar < 0 ? hint : hint.left(bar));
  widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

void setHint(QAction* action, const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QSpinBox* newSpinEdit(QWidget* parent, const QString& name, int min, int max, int step) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(min, max);
  spin->setSingleStep(step);
  spin->setAccelerated(true);
  // Wide enough for ten digits.
  spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")) + 40);
  return spin;
}

QComboBox* newFreeTextCombo(QWidget* parent, const QString& name, const QStringList& suggestions) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(suggestions);
  // The editable box completes from its entries by default: "*.txt" would become "*.txt;*.xml".
  box->setCompleter(nullptr);
  return box;
}

void setMonospaced(QWidget* widget) { widget->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

void setUpLogView(QPlainTextEdit* view, int maxLines) {
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setMaximumBlockCount(maxLines);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setMonospaced(view);
}

void editFocusedControl(TEditCommand command) {
  QWidget* w = QApplication::focusWidget();
  if (!w) return;
  QObject* target = w;
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // An editable combo passes the command to its line edit; a non-editable combo has none, and
    // the null check ends the call.
    target = combo->lineEdit();
  } else if (qobject_cast<QAbstractSpinBox*>(w)) {
    target = w->findChild<QLineEdit*>();
  }
  if (!target) return;
  // Indexed by the TEditCommand value, so this order must follow the enum: ecCut is 0 through
  // ecSelectAll 3.
  static const char* const kSlots[] = {"cut", "copy", "paste", "selectAll"};
  const QByteArray signature = QByteArray(kSlots[command]) + "()";
  // Only a control that declares the slot receives the call; a focused button or list is left
  // alone.
  if (target->metaObject()->indexOfSlot(signature.constData()) >= 0)
    QMetaObject::invokeMethod(target, kSlots[command]);
}
