/*
 * Builds the Options page's controls and binds each of the seven to one setting, so the base
 * class's loadSettings and saveSettings move all of their values. A user change to any bound
 * control emits changed(), but in the run-mode radio group only the button being turned on does,
 * so a switch from one item to another reports once. howToRunIndex and howToRunFocus give the run
 * mode and its first button to checks made outside the page, and validationFocus points at the
 * no-file command field.
 */
#include "ui/pages/optionspage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "settings/settings.h"
#include "ui/common/filenameedit.h"
#include "ui/common/uihelpers.h"
#include "ui/pages/actionpage.h"

TOptionsPage::TOptionsPage(QWidget* parent) : TSettingsPage(parent) {
  setObjectName(QStringLiteral("TabSheet2"));
  // Upper bound for both spin boxes, so any non-negative int is accepted.
  constexpr int kMax = std::numeric_limits<int>::max();

  disableWatchWhileRunning =
      new QCheckBox(QStringLiteral("Disable new Actions when an Action is already running"), this);
  disableWatchWhileRunning->setObjectName(QStringLiteral("disableWatchWhileRunning"));
  minimized = new QCheckBox(QStringLiteral("Minimize on run"), this);
  minimized->setObjectName(QStringLiteral("minimized"));

  auto* runGroup = new QGroupBox(QStringLiteral(" How to Run the Command "), this);
  runGroup->setObjectName(QStringLiteral("howToRun"));
  howToRun = new QButtonGroup(this);
  auto* runLayout = new QVBoxLayout(runGroup);
  // Item i becomes the radio button with id i, and that id is the HowToRun value the binding reads
  // and writes: 0 runs once per file, 1 runs with a list of files, 2 runs with a list file.
  const QString items[] = {
      QStringLiteral("Run the command once for each file - use \"%FILE%\""),
      QStringLiteral(
          "Run the command with a list of files (after waiting for new files to arrive) - use %FILE%"),
      QStringLiteral("Run the command with a list file containing the filenames to process - use \"%FILE%\""),
  };
  // The count of 3 matches the three captions in items.
  for (int i = 0; i < 3; ++i) {
    auto* item = new QRadioButton(items[i], runGroup);
    item->setObjectName(QStringLiteral("howToRun%1").arg(i));
    // The id passed here is the one checkedId reports and the one writeControl looks up with
    // button().
    howToRun->addButton(item, i);
    runLayout->addWidget(item);
  }

  auto* noFileGroup = new QGroupBox(QStringLiteral(" If no file arrives "), this);
  noFileGroup->setObjectName(QStringLiteral("GroupBox2"));
  // Zero minutes is allowed here, while recheckExclusiveEvery below starts at 1, so the recheck
  // interval can never be zero.
  noFileMinutes = newSpinEdit(noFileGroup, QStringLiteral("noFileMinutes"), 0, kMax);
  auto* minutesLabel = new QLabel(QStringLiteral("minutes"), noFileGroup);
  minutesLabel->setObjectName(QStringLiteral("lblMinutes"));
  auto* commandLabel = new QLabel(QStringLiteral("Then run command (exe, bat, vbs, js etc)"), noFileGroup);
  commandLabel->setObjectName(QStringLiteral("lblNoFileCommand"));
  noFileCommand = new TFileNameEdit(QStringLiteral("noFileCommand"), TFileNameEdit::dkOpen, noFileGroup);
  noFileCommand->Filter = kProgramFilter;
  noFileCommand->DialogTitle = QStringLiteral("Choose the program to run");
  noFileCommand->DefaultExt = QStringLiteral(".exe");
  // The label's text has no "&", so setBuddy here gives it no keyboard shortcut.
  commandLabel->setBuddy(noFileCommand);
  auto* noFileLayout = new QGridLayout(noFileGroup);
  noFileLayout->addWidget(noFileMinutes, 0, 0);
  noFileLayout->addWidget(minutesLabel, 0, 1);
  noFileLayout->addWidget(commandLabel, 1, 0, 1, 3);
  noFileLayout->addWidget(noFileCommand, 2, 0, 1, 3);
  noFileLayout->setColumnStretch(2, 1);

  exclusive = new QCheckBox(QStringLiteral("Wait for exclusive file access"), this);
  exclusive->setObjectName(QStringLiteral("exclusive"));
  setHint(exclusive,
          QStringLiteral("Disable this setting if Tolvane cannot obtain an exclusive lock on the file"));
  auto* recheckLabel = new QLabel(QStringLiteral("Recheck access every"), this);
  recheckLabel->setObjectName(QStringLiteral("lblRecheck"));
  recheckExclusiveEvery = newSpinEdit(this, QStringLiteral("recheckExclusiveEvery"), 1, kMax, 60);
  // The "Recheck access every" label has no "&" either, so setBuddy gives it no keyboard shortcut.
  recheckLabel->setBuddy(recheckExclusiveEvery);
  auto* secondsLabel = new QLabel(QStringLiteral("seconds"), this);
  secondsLabel->setObjectName(QStringLiteral("lblSeconds"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(disableWatchWhileRunning);
  layout->addWidget(minimized);
  layout->addWidget(runGroup);
  layout->addWidget(noFileGroup);
  layout->addWidget(exclusive);
  auto* recheck = new QHBoxLayout;
  recheck->addWidget(recheckLabel);
  recheck->addWidget(recheckExclusiveEvery);
  recheck->addWidget(secondsLabel);
  recheck->addStretch(1);
  layout->addLayout(recheck);
  layout->addStretch(1);

  // toggled fires on both ticking and clearing, so either one marks the page changed.
  for (QCheckBox* box : {disableWatchWhileRunning, minimized, exclusive})
    connect(box, &QCheckBox::toggled, this, &TOptionsPage::changed);
  // In an exclusive group, idToggled fires twice on a switch: once for the item turned off and
  // once for the item turned on. Reacting only to "on" gives one changed() per switch.
  connect(howToRun, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) emit changed();
  });
  // valueChanged also fires when loadSettings sets a different value, so loading can emit
  // changed() too.
  for (QSpinBox* spin : {noFileMinutes, recheckExclusiveEvery})
    connect(spin, &QSpinBox::valueChanged, this, &TOptionsPage::changed);
  connect(noFileCommand, &TFileNameEdit::textChanged, this, &TOptionsPage::changed);
  bind({{"DisableWatchWhileRunning", disableWatchWhileRunning},
        {"Minimized", minimized},
        {"HowToRun", howToRun},
        {"NoFileMinutes", noFileMinutes},
        {"NoFileCommand", noFileCommand},
        {"Exclusive", exclusive},
        {"RecheckExclusiveEvery", recheckExclusiveEvery}});
}

// checkedId gives -1 when no button is checked, as after loading an id outside 0 to 2.
int TOptionsPage::howToRunIndex() const { return howToRun->checkedId(); }

// button(0) is the first radio button added by the constructor's loop.
QWidget* TOptionsPage::howToRunFocus() const { return howToRun->button(0); }

// The no-file command field is this page's only validation target.
QWidget* TOptionsPage::validationFocus() const { return noFileCommand; }
