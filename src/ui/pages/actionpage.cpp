/*
 * Builds the Action page: the command to run, with a browse filter for programs; a free-text
 * parameters combo with example entries and placeholder menus; a time-out spin box; and the test
 * button. Each control's edits emit changed. bind() ties the settings keys to the controls, and
 * validation always points at the command field.
 */
#include "ui/pages/actionpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "settings/settings.h"
#include "ui/common/filenameedit.h"
#include "ui/common/uihelpers.h"
#include "ui/pages/placeholdermenus.h"

// Entries are a description and its patterns, separated by '|', with ';' between patterns; two
// entries here, programs and all files.
const QString kProgramFilter = QStringLiteral(
    "Executable files (*.exe;*.com;*.sh;*.js;*.vbs;*.job)|*.exe;*.com;*.sh;*.js;*.vbs;*.job|All files "
    "(*.*)|*.*");

TActionPage::TActionPage(QWidget* parent) : TSettingsPage(parent) {
  setObjectName(QStringLiteral("actionSheet"));

  auto* commandLabel = new QLabel(QStringLiteral("External Command (exe, bat, vbs, js etc)"), this);
  commandLabel->setObjectName(QStringLiteral("lblCommand"));
  command = new TFileNameEdit(QStringLiteral("command"), TFileNameEdit::dkOpen, this);
  command->Filter = kProgramFilter;
  command->DialogTitle = QStringLiteral("Choose the program to run");
  command->DefaultExt = QStringLiteral(".exe");
  commandLabel->setBuddy(command);
  btnTest = new QPushButton(QStringLiteral("Test"), this);
  btnTest->setObjectName(QStringLiteral("btnTest"));
  setHint(btnTest, QStringLiteral("Test Action with an existing file"));

  auto* parametersLabel =
      new QLabel(QStringLiteral("Parameters (insert \"%FILE%\" where filenames should go)"), this);
  parametersLabel->setObjectName(QStringLiteral("lblParameters"));
  // The list mixes dashed heading lines with example parameter strings that carry placeholders
  // such as %FILE%.
  commandLine =
      newFreeTextCombo(this, QStringLiteral("commandLine"),
                       {
                           QStringLiteral("--when running once for each file, or with a list file--"),
                           QStringLiteral("\"%FILE%\""),
                           QStringLiteral("--when running with a list of files--"),
                           QStringLiteral("%FILE%"),
                           QStringLiteral("--other examples--"),
                           QStringLiteral("\"%FILEPATH%\""),
                           QStringLiteral("\"%FILENAME%\""),
                           QStringLiteral("\"/F=filter.flt\" \"%FILE%\""),
                           QStringLiteral("\"/F=filter.flt\" \"/L=%FILE%\""),
                           QStringLiteral("\"/F=filter.flt\" \"%FILEPATH%*.*\""),
                           QStringLiteral("\"%NAME%\" \"%EXT%\""),
                       });
  parametersLabel->setBuddy(commandLine);

  auto* timeOutLabel = new QLabel(QStringLiteral("Timeout (seconds before command kill)"), this);
  timeOutLabel->setObjectName(QStringLiteral("lblTimeOut"));
  spnCommandTimeOut =
      newSpinEdit(this, QStringLiteral("spnCommandTimeOut"), 0, std::numeric_limits<int>::max());
  timeOutLabel->setBuddy(spnCommandTimeOut);

  // The menus serve both the parameters combo's line edit and the command's line edit.
  placeholders = new TPlaceholderMenus(commandLine->lineEdit(), command->lineEdit(), this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(commandLabel, 0, 0, 1, 2);
  layout->addWidget(command, 1, 0);
  layout->addWidget(btnTest, 1, 1);
  layout->addWidget(parametersLabel, 2, 0, 1, 2);
  layout->addWidget(commandLine, 3, 0);
  auto* timeOut = new QHBoxLayout;
  timeOut->setSpacing(8);
  timeOut->addWidget(timeOutLabel);
  timeOut->addWidget(spnCommandTimeOut);
  timeOut->addStretch(1);
  layout->addLayout(timeOut, 4, 0, 1, 2);
  // The empty row below takes all spare height so the controls stay at the top; column 0 takes the
  // spare width, so the test button keeps its own width.
  layout->setRowStretch(5, 1);
  layout->setColumnStretch(0, 1);
  layout->setVerticalSpacing(8);

  connect(command, &TFileNameEdit::textChanged, this, &TActionPage::changed);
  connect(commandLine, &QComboBox::currentTextChanged, this, &TActionPage::changed);
  connect(spnCommandTimeOut, &QSpinBox::valueChanged, this, &TActionPage::changed);
  // Each settings key maps to one control on this page.
  bind({{"Command", command}, {"CommandLine", commandLine}, {"CommandTimeOut", spnCommandTimeOut}});
}

QWidget* TActionPage::validationFocus() const { return command; }
