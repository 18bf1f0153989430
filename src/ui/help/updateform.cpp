/*
 * Lets the user check for an update now or store a date on which the check is offered again.
 * okClick() either aborts a running request, stores the chosen date and accepts, or starts
 * TUpdateRequest. The request's finished signal leads to requestFinished(), which restores the
 * controls and shows the outcome. A successful answer clears the stored date and passes the
 * version list's verdict to showVerdict(). Every path through a started check emits
 * checkFinished(), and every non-aborted result closes the dialog, which is then freed.
 */
#include "ui/help/updateform.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "base/appidentity.h"
#include "base/exception.h"
#include "base/version.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "settings/fileregistry.h"
#include "ui/common/messagepresenter.h"
#include "ui/frame/forminfo.h"
#include "ui/help/helpsystem.h"
#include "ui/help/updatecheckdata.h"
#include "ui/help/updaterequest.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationtexts.h"

namespace {
// Exceptions while reading the per-user store are logged and give null; callers then behave as if
// no date were stored, and store nothing.
TUpdateCheckData* updateCheckData() {
  try {
    return ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TUpdateCheckData>();
  } catch (const std::exception& e) {
    logError(QStringLiteral("Reading the update check's state"), &e);
    return nullptr;
  }
}
}  // namespace

TUpdateForm::TUpdateForm(std::function<void(const QString&)> openAddress, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      TBaseForm(this),
      FOpenAddress(std::move(openAddress)),
      FFormInfo(std::make_unique<TFormInfo>(this)),
      FRequest(new TUpdateRequest(this)),
      FBuildTime(programBuildTime()) {
  setObjectName(QStringLiteral("UpdateForm"));
  // Closing the dialog deletes it, which runs the destructor and saves the form info.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString name = programDisplayName();
  setWindowTitle(formatMessage(QStringLiteral("%s update"), {name}));

  grpOutOfDate = new QGroupBox(this);
  grpOutOfDate->setObjectName(QStringLiteral("grpOutOfDate"));
  // The title names the version: a numbered format, set once the language is loaded.
  TStringLoader::MakeUntranslatable(grpOutOfDate, QStringLiteral("Caption"));
  rbCheckNow = new QRadioButton(QStringLiteral("Check web for updates now"), grpOutOfDate);
  rbCheckNow->setObjectName(QStringLiteral("rbCheckNow"));
  rbDontAsk = new QRadioButton(QStringLiteral("Don't ask me again until"), grpOutOfDate);
  rbDontAsk->setObjectName(QStringLiteral("rbDontAsk"));
  dtNextCheck = new QDateEdit(grpOutOfDate);
  dtNextCheck->setObjectName(QStringLiteral("dtNextCheck"));
  dtNextCheck->setCalendarPopup(true);
  // Today is the earliest date that can be picked.
  dtNextCheck->setMinimumDate(QDate::currentDate());
  rbCheckNow->setChecked(true);
  dtNextCheck->setEnabled(false);
  // The date can be edited only while "Don't ask me again until" is selected.
  connect(rbDontAsk, &QRadioButton::toggled, dtNextCheck, &QWidget::setEnabled);
  const TUpdateCheckData* data = updateCheckData();
  const QDate stored = data ? data->nextCheckDate() : QDate();
  // Shows the stored date, or today when none is stored or it cannot be read.
  dtNextCheck->setDate(stored.isValid() ? stored : QDate::currentDate());

  auto* group = new QVBoxLayout(grpOutOfDate);
  group->addWidget(rbCheckNow);
  auto* until = new QHBoxLayout;
  until->addWidget(rbDontAsk);
  until->addWidget(dtNextCheck);
  until->addStretch(1);
  group->addLayout(until);

  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &TUpdateForm::okClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grpOutOfDate);
  layout->addStretch(1);
  layout->addWidget(buttons);
  layout->addWidget(StatusBar);
  layout->setContentsMargins(12, 12, 12, 0);

  connect(FRequest, &TUpdateRequest::finished, this, &TUpdateForm::requestFinished);
  // Translated first: the stored size, if any, wins over the size the texts ask for.
  applyLanguage();
  // At least 460 px wide.
  resize(sizeHint().expandedTo(QSize(460, 0)));
  FFormInfo->FormName = QStringLiteral("Update");
  // The position is not recorded.
  FFormInfo->recordPosition = false;
  // Loaded after the resize, so a stored size replaces the computed one.
  FFormInfo->Load();
}

void TUpdateForm::AfterLanguageLoaded() {
  grpOutOfDate->setTitle(numberedFormat(
      txtUpdateOutOfDate, {programDisplayName() + QStringLiteral(" v") + programVersionText()}));
  // Taken after translation, so setChecking(false) restores OK in the window's language.
  FOkCaption = btnOK->text();
}

TUpdateForm::~TUpdateForm() { FFormInfo->Save(); }

// Without readable state, nothing is stored. A failed save is only logged, and the new date stays
// in memory.
void TUpdateForm::storeNextCheck(const QDate& date) {
  TUpdateCheckData* data = updateCheckData();
  if (!data) return;
  data->setNextCheckDate(date);
  try {
    SaveApplicationStore(cvaCurrent, frftUser);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Saving the update check's state"), &e);
  }
}

bool TUpdateForm::isChecking() const { return FRequest->isRunning(); }

void TUpdateForm::setChecking(bool checking) {
  // While checking, OK reads Abort and the choices are locked.
  btnOK->setText(checking ? numberedText(txtUpdateAbort) : FOkCaption);
  rbCheckNow->setEnabled(!checking);
  rbDontAsk->setEnabled(!checking);
  // The date edit comes back only if "Don't ask" is still selected.
  dtNextCheck->setEnabled(!checking && rbDontAsk->isChecked());
}

void TUpdateForm::okClick() {
  // Aborting is asynchronous: the outcome arrives through requestFinished() with aborted set.
  if (isChecking()) {
    FRequest->abort();
    return;
  }
  if (rbDontAsk->isChecked()) {
    // The chosen date is when the program offers the check again.
    storeNextCheck(dtNextCheck->date());
    accept();
    return;
  }
  QString error;
  const QString address = weblinks::versionListAddress();
  // start() can refuse at once: a request already running, an address that is not https, or an
  // unavailable transfer library. The dialog stays open with the reason in the status bar.
  if (!FRequest->start(address, &error)) {
    logError(QStringLiteral("Update check: ") + error);
    StatusBar->showMessage(error);
    TDirectMessages direct;
    ShowErrorMessage(numberedText(txtUpdateConnectError));
    emit checkFinished();
    return;
  }
  logInfo(QStringLiteral("Update check: asking ") + address);
  StatusBar->showMessage(numberedText(txtCheckingForUpdate));
  setChecking(true);
}

void TUpdateForm::requestFinished(bool ok, const QByteArray& body, const QString& error, bool aborted) {
  setChecking(false);
  TDirectMessages direct;
  // An aborted check leaves the dialog open so the user can choose again.
  if (aborted) {
    StatusBar->showMessage(numberedText(txtUpdateAborted));
    emit checkFinished();
    return;
  }
  if (!ok) {
    logError(QStringLiteral("Update check failed: ") + error);
    StatusBar->showMessage(error);
    ShowErrorMessage(numberedText(txtUpdateConnectError));
  } else {
    StatusBar->clearMessage();
    // A check has been made: no reminder is due any more.
    storeNextCheck(QDate());
    showVerdict(evaluateVersionList(body, programDisplayName(), FBuildTime));
  }
  emit checkFinished();
  // Closed after both an answer and a failure; WA_DeleteOnClose then frees the dialog.
  close();
}

void TUpdateForm::showVerdict(const TUpdateVerdict& verdict) {
  const QString name = programDisplayName();
  // Three outcomes show a message and return; only ukAvailable goes on to the question.
  switch (verdict.Kind) {
    case TUpdateVerdict::ukNotFound:
      ShowWarningMessage(numberedFormat(txtUpdateNotFound, {name}));
      return;
    case TUpdateVerdict::ukBadDate:
      ShowWarningMessage(numberedFormat(txtUpdateDateInvalid, {name, verdict.DateText}));
      return;
    case TUpdateVerdict::ukLatest:
      ShowInfoMessage(numberedFormat(txtLatestVersion, {name}));
      return;
    case TUpdateVerdict::ukAvailable:
      break;
  }
  QMessageBox box(QMessageBox::Question, messageCaption(),
                  numberedFormat(txtUpdateAvailable, {name + QStringLiteral(" v") + verdict.Version}),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("UpdateAvailable"));
  box.setDefaultButton(QMessageBox::Yes);
  setMessageCaption(box);
  if (box.exec() != QMessageBox::Yes) return;
  QString page = weblinks::defaultUpdatePage();
  // Empty: the default page is used without a warning. An address the check rejects is logged and
  // replaced by the default page.
  if (!verdict.WebAddress.isEmpty()) {
    if (isOpenableUpdateAddress(verdict.WebAddress, QUrl(weblinks::versionListAddress())))
      page = verdict.WebAddress;
    else
      logWarning(QStringLiteral("Update check: the version list names %1, which is no https page on its own "
                                "host; opening %2 instead")
                     .arg(verdict.WebAddress, page));
  }
  // The opener may throw; its message is shown instead.
  try {
    FOpenAddress(page);
  } catch (const std::exception& e) {
    ShowErrorMessage(exceptionMessage(e));
  }
}
