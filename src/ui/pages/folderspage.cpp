/*
 * Builds the page for choosing what to watch. It holds a free-text folder list with one folder a
 * line, browse and test buttons, and options for subfolders, existing files, polling and its
 * interval. It also holds the file types, the wait for new files, and the kinds of change to
 * watch. Every control's edit emits changed, and bind() ties settings keys to the controls.
 * Folders from the browse dialog and from drops on the window enter through appendFolderLine. The
 * polling interval is enabled only while polling is checked, and this is refreshed on each toggle
 * and after each load.
 */
#include "ui/pages/folderspage.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QVBoxLayout>
#include <limits>

#include "base/filename.h"
#include "settings/settings.h"
#include "ui/common/dialogstrings.h"
#include "ui/common/filedialog.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/uihelpers.h"

namespace {
QCheckBox* newCheckBox(QWidget* parent, const QString& name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}
}  // namespace

TFoldersPage::TFoldersPage(QWidget* parent) : TSettingsPage(parent) {
  setObjectName(QStringLiteral("sheetReplacements"));
  constexpr int kMax = std::numeric_limits<int>::max();

  auto* folderLabel = new QLabel(QStringLiteral("Folder(s) to watch"), this);
  folderLabel->setObjectName(QStringLiteral("lblFolder"));
  folder = new QPlainTextEdit(this);
  folder->setObjectName(QStringLiteral("folder"));
  // Without wrapping, each folder stays on one visual line, matching the one-folder-a-line split
  // in folderLines.
  folder->setLineWrapMode(QPlainTextEdit::NoWrap);
  setMonospaced(folder);
  folderLabel->setBuddy(folder);
  bFolderBrowse = new QPushButton(QStringLiteral("Browse "), this);
  bFolderBrowse->setObjectName(QStringLiteral("bFolderBrowse"));
  setHint(bFolderBrowse, QStringLiteral("Browse for a folder"));
  btnFolderTest = new QPushButton(QStringLiteral("Test"), this);
  btnFolderTest->setObjectName(QStringLiteral("btnFolderTest"));

  subfolders = newCheckBox(this, QStringLiteral("subfolders"), QStringLiteral("Watch subfolders"));
  handleExisting = newCheckBox(this, QStringLiteral("handleExisting"),
                               QStringLiteral("Process any existing files on Start"));
  setHint(handleExisting,
          QStringLiteral("Process files if there are any matching files exist when Tolvane starts watching"));
  polling =
      newCheckBox(this, QStringLiteral("polling"), QStringLiteral("Network or FTP location - use polling"));
  setHint(polling,
          QStringLiteral("Check this box if file events never occur - the remote file system may not "
                         "support the normal API correctly"));
  Label10 = new QLabel(QStringLiteral("Seconds between polls"), this);
  Label10->setObjectName(QStringLiteral("Label10"));
  // The interval starts at 1, so polling always waits at least a second between polls.
  pollEverySeconds = newSpinEdit(this, QStringLiteral("pollEverySeconds"), 1, kMax);
  setHint(pollEverySeconds, QStringLiteral("How many seconds to wait between re-polls"));
  Label10->setBuddy(pollEverySeconds);

  auto* typesLabel = new QLabel(QStringLiteral("File types to watch (*.* for all)"), this);
  typesLabel->setObjectName(QStringLiteral("lblFileTypes"));
  fileTypes = newFreeTextCombo(this, QStringLiteral("fileTypes"),
                               {QStringLiteral("*.*"), QStringLiteral("*.txt;*.xml")});
  setHint(fileTypes, QStringLiteral("Separate multiple file specs with ;"));
  typesLabel->setBuddy(fileTypes);

  auto* waitLabel =
      new QLabel(QStringLiteral("Seconds to wait after a new file arrives (0 for no wait)"), this);
  waitLabel->setObjectName(QStringLiteral("lblNewWait"));
  // 0 is allowed and, as its label says, means no wait.
  newWaitSeconds = newSpinEdit(this, QStringLiteral("newWaitSeconds"), 0, kMax);
  setHint(newWaitSeconds,
          QStringLiteral("Wait for this long before assuming a file has been completely written."));
  waitLabel->setBuddy(newWaitSeconds);

  auto* actions = new QGroupBox(QStringLiteral(" Actions to watch "), this);
  actions->setObjectName(QStringLiteral("GroupBox1"));
  // The change-kind boxes belong to the group box, which lays them out in two rows.
  watchNew = newCheckBox(actions, QStringLiteral("watchNew"), QStringLiteral("New files"));
  watchModify = newCheckBox(actions, QStringLiteral("watchModify"), QStringLiteral("Updated files"));
  watchDelete = newCheckBox(actions, QStringLiteral("watchDelete"), QStringLiteral("Deleted files"));
  watchAccess = newCheckBox(actions, QStringLiteral("watchAccess"), QStringLiteral("Accessed (open) files"));
  ignoreFolders = newCheckBox(actions, QStringLiteral("ignoreFolders"), QStringLiteral("Ignore folders"));
  auto* actionsLayout = new QGridLayout(actions);
  actionsLayout->addWidget(watchNew, 0, 0);
  actionsLayout->addWidget(watchModify, 0, 1);
  actionsLayout->addWidget(watchDelete, 0, 2);
  actionsLayout->addWidget(watchAccess, 1, 0);
  actionsLayout->addWidget(ignoreFolders, 1, 1);

  auto* layout = new QGridLayout(this);
  layout->addWidget(folderLabel, 0, 0, 1, 2);
  layout->addWidget(folder, 1, 0, 1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(bFolderBrowse);
  buttons->addWidget(btnFolderTest);
  buttons->addStretch(1);
  layout->addLayout(buttons, 1, 1);
  auto* options = new QGridLayout;
  options->addWidget(subfolders, 0, 0);
  options->addWidget(handleExisting, 0, 1, 1, 2);
  options->addWidget(polling, 1, 0);
  options->addWidget(Label10, 1, 1, Qt::AlignRight);
  options->addWidget(pollEverySeconds, 1, 2);
  options->addWidget(typesLabel, 2, 0);
  options->addWidget(fileTypes, 2, 1, 1, 2);
  options->addWidget(waitLabel, 3, 0, 1, 2);
  options->addWidget(newWaitSeconds, 3, 2);
  // Column 1 takes the spare width, so the polling label sits right-aligned beside its spin box.
  options->setColumnStretch(1, 1);
  layout->addLayout(options, 2, 0, 1, 2);
  layout->addWidget(actions, 3, 0, 1, 2);
  // The folder list takes the page's spare height and width.
  layout->setRowStretch(1, 1);
  layout->setColumnStretch(0, 1);

  for (QCheckBox* box :
       {subfolders, handleExisting, polling, watchNew, watchModify, watchDelete, watchAccess, ignoreFolders})
    connect(box, &QCheckBox::toggled, this, &TFoldersPage::changed);
  connect(polling, &QCheckBox::toggled, this, &TFoldersPage::pollingClick);
  // clicked fires only on a user click, not when a load sets the box, so watchAccessToggled
  // reports user choices only.
  connect(watchAccess, &QCheckBox::clicked, this, &TFoldersPage::watchAccessToggled);
  connect(folder, &QPlainTextEdit::textChanged, this, &TFoldersPage::changed);
  connect(fileTypes, &QComboBox::currentTextChanged, this, &TFoldersPage::changed);
  for (QSpinBox* spin : {pollEverySeconds, newWaitSeconds})
    connect(spin, &QSpinBox::valueChanged, this, &TFoldersPage::changed);
  connect(bFolderBrowse, &QPushButton::clicked, this, &TFoldersPage::bFolderBrowseClick);
  FolderDialog = new TDialogStrings(QStringLiteral("FolderDialog"), QStringLiteral("Browse for a folder"),
                                    QString(), this);
  // Each settings key maps to one control on this page.
  bind({{"Folder", folder},
        {"SubFolders", subfolders},
        {"HandleExisting", handleExisting},
        {"Polling", polling},
        {"PollEverySeconds", pollEverySeconds},
        {"FileTypes", fileTypes},
        {"NewWaitSeconds", newWaitSeconds},
        {"WatchNew", watchNew},
        {"WatchModify", watchModify},
        {"WatchDelete", watchDelete},
        {"WatchAccess", watchAccess},
        {"IgnoreFolders", ignoreFolders}});
}

// An empty text gives one empty line, and a trailing newline gives a trailing empty line.
QStringList TFoldersPage::folderLines() const { return folder->toPlainText().split(QLatin1Char('\n')); }

bool TFoldersPage::watchAccessChecked() const { return watchAccess->isChecked(); }

void TFoldersPage::loadSettings(const TSettings& s) {
  // toggled fires only when the state changes, so the interval's enabled state is refreshed here
  // after every load.
  TSettingsPage::loadSettings(s);
  pollingClick();
}

QWidget* TFoldersPage::validationFocus() const {
  // Nothing to watch: the folders themselves are at fault, else the kinds of change.
  const QStringList lines = folderLines();
  // Any non-empty line counts as a folder, even one of blanks only.
  const bool anyFolder =
      std::any_of(lines.begin(), lines.end(), [](const QString& l) { return !l.isEmpty(); });
  // With some folder given, the kinds of change are what is missing, so focus goes to the first of
  // them.
  return anyFolder ? static_cast<QWidget*>(watchNew) : static_cast<QWidget*>(folder);
}

void TFoldersPage::pollingClick() {
  pollEverySeconds->setEnabled(polling->isChecked());
  Label10->setEnabled(polling->isChecked());
}

void TFoldersPage::appendFolderLine(const QString& line) {
  // Inserting through a cursor keeps the existing text and emits textChanged, which marks the page
  // changed.
  QTextCursor cursor(folder->document());
  cursor.movePosition(QTextCursor::End);
  const QString text = folder->toPlainText();
  // A newline goes in only when the text lacks one at its end; for example, "/a/" plus "/b/" gives
  // "/a/\n/b/", while "/a/\n" gets "/b/" straight after.
  cursor.insertText(text.isEmpty() || text.endsWith(QLatin1Char('\n')) ? line : QLatin1Char('\n') + line);
}

void TFoldersPage::bFolderBrowseClick() {
  const QStringList chosen = chooseFiles(window(), {.Kind = TFileDialogRequest::fdFolder,
                                                    .Name = QStringLiteral("FolderDialog"),
                                                    .Title = FolderDialog->Title});
  // Only the first chosen folder is added; a cancelled dialog adds nothing.
  if (!chosen.isEmpty()) appendFolderLine(withTrailingSlash(chosen.constFirst()));
}
