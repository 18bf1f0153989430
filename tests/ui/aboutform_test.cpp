// The About box: its texts, the release notes and the licence from the installation folder (and
// what it shows when they cannot be had), and its two help buttons.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#include "base/appfolders.h"
#include "base/version.h"
#include "testenv.h"
#include "ui/help/aboutform.h"
#include "ui/help/helpsystem.h"

namespace {

// The installation folder moved to a folder of the test's, for as long as it lives.
class TMovedInstallation {
 public:
  TMovedInstallation() {
    setModuleFileNameForTesting(testenv::testFolder() + "install/tolvane");
    resetFolderCachesForTesting();
  }
  ~TMovedInstallation() {
    setModuleFileNameForTesting(QStringLiteral(TOLVANE_STAGE_DIR "/tolvane"));
    resetFolderCachesForTesting();
  }
};

TEST(AboutBox, ShowsTheProgramAndTheShippedReleaseNotesAndLicence) {
  QList<int> tags;
  TAboutForm about([&](int tag) { tags << tag; }, [](const QString&) {});
  EXPECT_EQ(about.windowTitle(), "About Tolvane");
  EXPECT_EQ(about.lblProductName->text(), "Tolvane");
  EXPECT_EQ(about.lblVersion->text(), "Version " + programVersionText() + " " + platformName());
  EXPECT_FALSE(about.imgIcon->pixmap().isNull() && about.imgIcon->text().isEmpty());
  EXPECT_EQ(about.PageControl->tabText(0), "Release Notes");
  EXPECT_EQ(about.PageControl->tabText(1), "License Agreement");

  // The release notes show at once (their page is the first); the licence when its page is shown.
  EXPECT_EQ(about.memReleaseNotes->toPlainText().toUtf8(),
            testenv::readFile(InstallFolder() + "whatsnew.txt"));
  EXPECT_TRUE(about.wbLicense->toPlainText().isEmpty());
  about.PageControl->setCurrentIndex(1);
  EXPECT_TRUE(about.wbLicense->toPlainText().startsWith("Tolvane License Agreement"))
      << about.wbLicense->toPlainText().toStdString();

  about.btnWebSite->click();
  about.btnProducts->click();
  EXPECT_EQ(tags, QList<int>({htMakerPage, htProducts}));
}

TEST(AboutBox, NamesTheFileItCannotShow) {
  TMovedInstallation moved;
  const QString install = testenv::testFolder() + "install/";
  QDir().mkpath(install);
  {
    TAboutForm about([](int) {}, [](const QString&) {});
    about.PageControl->setCurrentIndex(1);
    EXPECT_EQ(about.memReleaseNotes->toPlainText(), "Cannot find file: " + install + "whatsnew.txt");
    EXPECT_EQ(about.wbLicense->toPlainText(), "Cannot find file: " + install + "license.htm");
  }
  QDir().mkpath(install + "license.htm");
  TAboutForm about([](int) {}, [](const QString&) {});
  about.PageControl->setCurrentIndex(1);
  const QString shown = about.wbLicense->toPlainText();
  EXPECT_TRUE(shown.startsWith("Cannot load file: " + install + "license.htm\n")) << shown.toStdString();
  EXPECT_GT(shown.size(), ("Cannot load file: " + install + "license.htm\n").size()) << "and why";
}

TEST(AboutBox, LinksOfTheLicenceOpenOutside) {
  QStringList opened;
  TAboutForm about([](int) {}, [&](const QString& address) { opened << address; });
  about.PageControl->setCurrentIndex(1);
  emit about.wbLicense->anchorClicked(QUrl("https://www.carvoth.example/tolvane/"));
  EXPECT_EQ(opened, QStringList{"https://www.carvoth.example/tolvane/"});
  EXPECT_TRUE(about.wbLicense->toPlainText().startsWith("Tolvane License Agreement")) << "the page stays";
}

}  // namespace
