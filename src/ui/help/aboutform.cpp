#include "ui/help/aboutform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/version.h"
#include "engine/messagefunctions.h"
#include "settings/serialtypes.h"
#include "ui/help/helpsystem.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationtexts.h"

QString platformName() {
  const QString cpu = QSysInfo::buildCpuArchitecture();
  // Qt's "x86_64" is shown as "x64"; any other architecture keeps Qt's name.
  return cpu == QLatin1String("x86_64") ? QStringLiteral("x64") : cpu;
}

TAboutForm::TAboutForm(std::function<void(int)> helpCommand, std::function<void(const QString&)> openAddress,
                       QWidget* parent)
    : QDialog(parent),
      TBaseForm(this),
      FHelpCommand(std::move(helpCommand)),
      FOpenAddress(std::move(openAddress)) {
  setObjectName(QStringLiteral("AboutBox"));
  const QString name = programDisplayName();
  setWindowTitle(formatMessage(QStringLiteral("About %s"), {name}));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  QIcon icon = QApplication::windowIcon();
  // Falls back to the installed icon file when the application has no window icon.
  if (icon.isNull()) icon = QIcon(InstallFolder() + QStringLiteral("tolvane.svg"));
  imgIcon->setPixmap(icon.pixmap(64, 64));
  imgIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  lblProductName = new QLabel(name, this);
  lblProductName->setObjectName(QStringLiteral("lblProductName"));
  QFont big = lblProductName->font();
  // 1.6 times the label's own size: a 10 point font becomes 16 points.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  lblProductName->setFont(big);
  lblVersion = new QLabel(this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* lblCopyright = new QLabel(QStringLiteral("Copyright \u00a9 Carvoth"), this);
  lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
  auto* lblAddress = new QLabel(kMakerWebAddress, this);
  lblAddress->setObjectName(QStringLiteral("lblAddress"));
  // Names, numbers and the pages' files are the same in every language; the version line is a
  // numbered format, set once the language is loaded.
  for (QWidget* fixed : std::initializer_list<QWidget*>{lblProductName, lblVersion, lblCopyright, lblAddress})
    TStringLoader::MakeUntranslatable(fixed, QStringLiteral("Caption"));

  btnWebSite = new QPushButton(QStringLiteral("&Web site"), this);
  btnWebSite->setObjectName(QStringLiteral("btnWebSite"));
  btnProducts = new QPushButton(QStringLiteral("Other &products"), this);
  btnProducts->setObjectName(QStringLiteral("btnProducts"));
  // Neither button becomes the default on focus, so Enter keeps triggering OK, the default set
  // below.
  btnWebSite->setAutoDefault(false);
  btnProducts->setAutoDefault(false);
  // What these open comes up in front of the box: the box goes, or, modal and hidden behind the
  // viewer, it would keep every command of the main window from running.
  connect(btnWebSite, &QPushButton::clicked, this, [this] {
    accept();
    FHelpCommand(htMakerPage);
  });
  connect(btnProducts, &QPushButton::clicked, this, [this] {
    accept();
    FHelpCommand(htProducts);
  });

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // Made without a parent; addTab gives them the tab control as parent.
  memReleaseNotes = new QPlainTextEdit;
  memReleaseNotes->setObjectName(QStringLiteral("memReleaseNotes"));
  memReleaseNotes->setReadOnly(true);
  wbLicense = new QTextBrowser;
  wbLicense->setObjectName(QStringLiteral("wbLicense"));
  // A clicked link does not navigate inside the browser; anchorClicked hands it on instead.
  wbLicense->setOpenLinks(false);
  connect(wbLicense, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    try {
      // The box closes first for the same reason as the buttons; an exception from the opener is
      // shown as an error rather than leaving the slot.
      accept();
      FOpenAddress(url.toString());
    } catch (const std::exception& e) {
      ShowErrorMessage(exceptionMessage(e));
    }
  });
  PageControl->addTab(memReleaseNotes, QStringLiteral("Release Notes"));
  PageControl->addTab(wbLicense, QStringLiteral("License Agreement"));
  connect(PageControl, &QTabWidget::currentChanged, this, &TAboutForm::pageChanged);

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* head = new QGridLayout;
  head->addWidget(imgIcon, 0, 0, 4, 1);
  head->addWidget(lblProductName, 0, 1);
  head->addWidget(lblVersion, 1, 1);
  head->addWidget(lblCopyright, 2, 1);
  head->addWidget(lblAddress, 3, 1);
  head->setColumnStretch(1, 1);
  head->setHorizontalSpacing(16);
  auto* side = new QVBoxLayout;
  side->addWidget(btnWebSite);
  side->addWidget(btnProducts);
  side->addStretch(1);
  head->addLayout(side, 0, 2, 4, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(PageControl, 1);
  layout->addWidget(buttons);
  resize(620, 460);
  applyLanguage();
  // The connection was made after the tabs were added, so the change to the first tab was not
  // seen; this call fills the tab that shows.
  pageChanged(PageControl->currentIndex());
}

void TAboutForm::AfterLanguageLoaded() {
  lblVersion->setText(numberedFormat(txtAboutVersion, {programVersionText(), platformName()}));
}

QString TAboutForm::releaseNotesFile() {
  return localizedFile(InstallFolder(), QStringLiteral("whatsnew.txt"));
}

QString TAboutForm::licenseFile() { return InstallFolder() + QStringLiteral("license.htm"); }

void TAboutForm::pageChanged(int index) {
  // Both comparisons run, but a page widget matches at most one of them.
  if (PageControl->widget(index) == memReleaseNotes) showReleaseNotes();
  if (PageControl->widget(index) == wbLicense) showLicense();
}

void TAboutForm::showReleaseNotes() {
  // The flag is set before reading, so a failed read also keeps its message and is not retried on
  // later visits.
  if (FNotesLoaded) return;
  FNotesLoaded = true;
  const QString path = releaseNotesFile();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    memReleaseNotes->setPlainText(numberedFormat(txtAboutCannotFindFile, {path}));
    return;
  }
  // The file is read as UTF-8.
  memReleaseNotes->setPlainText(QString::fromUtf8(file.readAll()));
}

void TAboutForm::showLicense() {
  if (FLicenseLoaded) return;
  FLicenseLoaded = true;
  const QString path = licenseFile();
  // A missing file and an unreadable one get different messages; the second also carries Qt's
  // error text.
  if (!QFileInfo::exists(path)) {
    wbLicense->setPlainText(numberedFormat(txtAboutCannotFindFile, {path}));
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    wbLicense->setPlainText(numberedFormat(txtAboutCannotLoadFile, {path}) + QStringLiteral("\n") +
                            file.errorString());
    return;
  }
  // Relative images and links in the license resolve against the install folder.
  wbLicense->setSearchPaths({InstallFolder()});
  wbLicense->setHtml(QString::fromUtf8(file.readAll()));
}
