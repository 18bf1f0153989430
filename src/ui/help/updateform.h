// The update dialog ("Tolvane update"): either look for an update now or be asked again on a
// chosen date (the program then opens the dialog by itself on that date, and every seven days
// after it until a check has been answered). Looking fetches the maker's version list (TUpdateRequest),
// compares its line for this program with the build (evaluateVersionList) and says what it found; an
// available update is offered, and Yes opens its page, but only an https page on the version list's own host
// (else the maker's download page). While the list is fetched, OK turns into Abort.
//
// The dialog stays on top, remembers its size ("Update"), shows itself and is freed when closed.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

#include "ui/help/versionlist.h"
#include "ui/translation/baseform.h"

class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QStatusBar;
class TFormInfo;
class TUpdateRequest;

class TUpdateForm final : public QDialog, public TBaseForm {
  Q_OBJECT
 public:
  // openAddress opens a web page (the help system's opening rule); it may raise.
  explicit TUpdateForm(std::function<void(const QString&)> openAddress, QWidget* parent = nullptr);
  ~TUpdateForm() override;

  // The build time the release dates are compared with (the program file's time unless set).
  void setBuildTime(const QDateTime& time) { FBuildTime = time; }
  // What OK does: check now, or store the date and close.
  void okClick();
  bool isChecking() const;
  void AfterLanguageLoaded() override;

  QRadioButton* rbCheckNow = nullptr;
  QRadioButton* rbDontAsk = nullptr;
  QDateEdit* dtNextCheck = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QGroupBox* grpOutOfDate = nullptr;
  QStatusBar* StatusBar = nullptr;

 signals:
  // The check ended (answered, failed or aborted) and its messages have been shown.
  void checkFinished();

 private:
  void requestFinished(bool ok, const QByteArray& body, const QString& error, bool aborted);
  void showVerdict(const TUpdateVerdict& verdict);
  void setChecking(bool checking);
  // The date the dialog opens by itself (none: never).
  void storeNextCheck(const QDate& date);

  std::function<void(const QString&)> FOpenAddress;
  std::unique_ptr<TFormInfo> FFormInfo;
  TUpdateRequest* FRequest;
  QDateTime FBuildTime;
  QString FOkCaption;  // OK in the window's language (the button reads Abort while checking)
};
