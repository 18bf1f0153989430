// Small helpers the desktop's pages share: hints, spin edits over the whole 32-bit range, free-text
// combo boxes, and the edit commands of the focused control.
#pragma once

#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QPlainTextEdit;
class QSpinBox;
class QWidget;

// A hint as the program writes it: "tool tip|status bar text", or one text for both.
void setHint(QWidget* widget, const QString& hint);
void setHint(QAction* action, const QString& hint);
// A spin edit from min to max in steps of step.
QSpinBox* newSpinEdit(QWidget* parent, const QString& name, int min, int max, int step = 1);
// An editable combo box whose entries are only suggestions: what the user types is kept as typed
// (no completion from the entries), and nothing typed is added to them.
QComboBox* newFreeTextCombo(QWidget* parent, const QString& name, const QStringList& suggestions);
// The font of memos that show folders, notes and the live log.
void setMonospaced(QWidget* widget);
// A read-only log view: monospaced, unwrapped, selectable, keeping at most maxLines lines.
void setUpLogView(QPlainTextEdit* view, int maxLines);

// Cut, Copy, Paste and Select All on the control that has the keyboard focus (text edits, memos,
// editable combo boxes, spin edits); nothing for other controls.
enum TEditCommand { ecCut, ecCopy, ecPaste, ecSelectAll };
void editFocusedControl(TEditCommand command);
