// The questions the desktop asks about the service and the last-access switch, as task dialogs:
// the texts, buttons, footer, icon and width of each, and one way to ask them. The answer is the
// chosen button's identifier: 100 for the first ("Yes"), 101 for the second, 2 when the dialog
// was cancelled (Escape, the close box).
#pragma once

#include <QString>
#include <QStringList>

#include "ui/common/taskdialog.h"

class QWidget;
struct TLastAccessQuestion;

struct TServiceQuestion {
  QString Title;
  QString Text;
  // One per command link: caption, then "\n" (backslash and n) and the note.
  QStringList Buttons;
  QString Footer;  // none when empty
  TTaskDialogIcon Icon = tdiWarning;
  int Width = 0;  // dialog units; 0 is the dialog's own
};

// "Service not found!": Start was asked for with no service installed.
TServiceQuestion serviceNotFoundQuestion();
// "Save settings for the service?": the footer only while the service runs.
TServiceQuestion saveServiceSettingsQuestion(bool serviceRunning);
// "Restart service?": the service's document was saved while the service runs.
TServiceQuestion restartServiceQuestion();
// The last-access switch's questions (their texts come with the switch).
TServiceQuestion lastAccessQuestion(const TLastAccessQuestion& question);

// The task dialog of a question, to show or to draw.
TTaskDialog taskDialogOf(const TServiceQuestion& question);
// Asks modally (cancellable, command links, the first button the default, an information icon in
// the footer) and returns the chosen button's identifier.
int askQuestion(const TServiceQuestion& question, QWidget* parent);
