/*
 * Fills in each service question's title, text, buttons, footer, icon and width, and turns a
 * question into a task dialog to run.
 */
#include "ui/service/servicequestions.h"

#include "service/lastaccess.h"

TServiceQuestion serviceNotFoundQuestion() {
  // "\r" breaks lines in the text, while the buttons hold a literal backslash-n between caption
  // and note.
  return {QStringLiteral("Service not found!"),
          QStringLiteral("Before service start, first it must be configured and installed!\r\rDo you want to "
                         "open the service options window to configure and install the service?"),
          {QStringLiteral("Yes\\nOpen service options window"), QStringLiteral("No\\nI'll do it later")},
          QStringLiteral(
              "To open service options window, go to the \"Service\" tab and then select \"Install\"."),
          tdiWarning,
          0};
}

TServiceQuestion saveServiceSettingsQuestion(bool serviceRunning) {
  return {QStringLiteral("Save settings for the service?"),
          QStringLiteral("Current settings are going to be used for the service!\r\rUse current settings as "
                         "the service settings?"),
          {QStringLiteral("Yes\\nOverride service settings and use current one"),
           QStringLiteral("No\\nLeave the service settings untouched")},
          serviceRunning ? QStringLiteral("New settings will only take effect after restarting the service!")
                         : QString(),
          tdiWarning,
          0};
}

TServiceQuestion restartServiceQuestion() {
  return {QStringLiteral("Restart service?"),
          QStringLiteral("New settings saved!\rDo you want to restart service to use the new settings?"),
          {QStringLiteral("Yes\\nRestart service"), QStringLiteral("No\\nI will restart it manually")},
          QString(),
          tdiQuestion,
          220};
}

TServiceQuestion lastAccessQuestion(const TLastAccessQuestion& q) {
  // The icon is always the warning icon; the switch supplies every other field.
  return {q.Title, q.Text, q.Buttons, q.Footer, tdiWarning, q.Width};
}

TTaskDialog taskDialogOf(const TServiceQuestion& q) {
  TTaskDialog d;
  d.Title = q.Title;
  d.Inst = q.Text;
  // The task dialog takes every button in one string, separated by '\r'.
  d.Buttons = q.Buttons.join(QLatin1Char('\r'));
  d.Footer = q.Footer;
  return d;
}

int askQuestion(const TServiceQuestion& q, QWidget* parent) {
  // Returns whatever ExecuteStandard returns.
  return taskDialogOf(q).ExecuteStandard(q.Icon, q.Width, parent);
}
