// The folder test and the action test from the window: real folders, the real file dialog, real
// commands.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <dirent.h>

#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/pages/actionpage.h"
#include "ui/pages/folderspage.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// The do-nothing command is replaced by a recorder that writes each run's arguments to base/calls,
// and runs() reads them back as one list per run.
class WatchTests : public uitest::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    testenv::writeRecorder(command, base + "calls");
  }
  std::vector<QByteArrayList> runs() { return testenv::runs(base + "calls"); }
  QStringList messages() { return uitest::liveLogMessages(*form); }
};

// The entries of a folder in the order the system lists them.
QStringList listed(const QString& folder) {
  QStringList names;
  DIR* d = ::opendir(folder.toUtf8().constData());
  // If the folder cannot be opened, d is null and the loop never runs, giving an empty list.
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    const QString name = QString::fromUtf8(e->d_name);
    if (name != "." && name != "..") names << name;
  }
  if (d) ::closedir(d);
  return names;
}

TEST_F(WatchTests, FolderTestListsTheFoldersAndMatchingFilesOnly) {
  const QString w = base + "watched/";
  writeFile(w + "a.txt", "");
  writeFile(w + "b.txt", "");
  writeFile(w + "c.dat", "");
  QDir().mkpath(w + "sub");
  writeFile(w + "sub/d.txt", "");
  open();
  form->openFile(document("t.tvx", [&](TSettings& s) {
    // The folder text trims the spaces around the first line. The ftp line and the missing folder
    // add no lines to the expected output.
    s.setFolder("  " + w + "  \nftp://ftp.example.net/x/\n" + base + "missing/\n");
    s.setSubFolders(true);
    s.setFileTypes("*.txt");
  }));
  form->binding().addLog("an older line");
  QSignalSpy finished(&form->binding(), &TEngineBinding::folderTestFinished);
  form->foldersPage()->btnFolderTest->click();
  // The walk runs on a thread of its own: the click returns with only the first line shown.
  EXPECT_EQ(messages(), QStringList{"Folder(s) test start"});
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgLiveLog));
  ASSERT_TRUE(finished.wait(10000));

  // The walk runs with subfolders on and file types *.txt: "sub" is entered, c.dat is left out,
  // and files are reported after a two-space label.
  QStringList expected{"Folder(s) test start", "Found folder: " + w};
  for (const QString& name : listed(w)) {
    if (name == "sub") {
      expected << "Found folder: " + w + "sub/";
      for (const QString& inner : listed(w + "sub")) expected << "Found file  : " + w + "sub/" + inner;
    } else if (name.endsWith(".txt")) {
      expected << "Found file  : " + w + name;
    }
  }
  expected << "Folder(s) test stop";
  EXPECT_EQ(messages(), expected);
  EXPECT_EQ(form->PageControl->currentIndex(), int(TfrmMainForm::pgLiveLog));
  // The pause gives any run that wrongly started time to be recorded before the check that nothing
  // ran.
  uitest::spin(200);
  EXPECT_TRUE(runs().empty()) << "nothing runs";
  EXPECT_EQ(form->binding().engineForTesting().pendingCount(), 0);
}

TEST_F(WatchTests, FolderTestOfAnFtpLineOnlyGivesStartAndStop) {
  open();
  form->openFile(document("t.tvx", [](TSettings& s) { s.setFolder("ftp://ftp.example.net/in/"); }));
  QSignalSpy finished(&form->binding(), &TEngineBinding::folderTestFinished);
  form->foldersPage()->btnFolderTest->click();
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(messages(), QStringList({"Folder(s) test start", "Folder(s) test stop"}));
}

TEST_F(WatchTests, ActionTestRunsTheChosenFilesThatPassTheFileTypes) {
  const QString w = base + "watched/";
  for (const char* name : {"a.txt", "b.dat", "c.txt"}) writeFile(w + name, "x");
  open();
  form->openFile(document("t.tvx", [](TSettings& s) {
    s.setFileTypes("*.txt");
    s.setHowToRun(0);
    s.setDisableWatchWhileRunning(true);
  }));
  driver.chooseFiles({w + "a.txt", w + "b.dat", w + "c.txt"});
  driver.press(QMessageBox::Ok);
  form->actionPage()->btnTest->click();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Note: 1 files(s) were ignored due to not matching filespec of *.txt"});
  // b.dat does not match *.txt. In run mode 0 each of the other two files is run once, in no fixed
  // order, hence the sort.
  ASSERT_TRUE(testenv::waitFor([&] { return runs().size() == 2; }, 8000));
  std::vector<QByteArrayList> r = runs();
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r[0], QByteArrayList{(w + "a.txt").toUtf8()});
  EXPECT_EQ(r[1], QByteArrayList{(w + "c.txt").toUtf8()});
  const QString log = messages().join('\n');
  EXPECT_TRUE(log.contains("[TEST-1]  => Running once per file")) << log.toStdString();
  EXPECT_TRUE(log.contains("[TEST-2]  => Running once per file")) << log.toStdString();
  // After the test runs, the log reports the trigger being enabled again, and the settling timer
  // is active although watching stays off.
  ASSERT_TRUE(testenv::waitFor([&] { return messages().join('\n').contains("Enabling trigger"); }, 8000));
  EXPECT_TRUE(form->binding().engineForTesting().timerInfo(etSettling).Active) << "although no session runs";
  EXPECT_FALSE(form->binding().isWatching());
  EXPECT_FALSE(form->hasChanged());
  // Waits for both Finished lines before the test ends.
  testenv::waitFor([&] { return messages().join('\n').count("Finished") == 2; }, 8000);
}

TEST_F(WatchTests, TheNoteOnFilesLeftOutComesBeforeTheLaunchAndTheDialogOpensInTheFirstWatchedFolder) {
  const QString w = base + "watched/";
  for (const char* name : {"a.txt", "b.dat"}) writeFile(w + name, "x");
  open();
  form->openFile(document("t.tvx", [&](TSettings& s) {
    // The first line that names an existing folder of this computer is the one.
    s.setFolder("ftp://ftp.example.net/in/\n" + base + "missing/\n" + w + "\n" + base);
    s.setFileTypes("*.txt");
    s.setHowToRun(0);
  }));
  QString dialogFolder;
  // This custom answer records the folder the dialog opened in and then types both names in quoted
  // form.
  driver.expect([&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog) dialogFolder = dialog->directory().absolutePath() + "/";
    if (auto* edit = widget->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      edit->setText("\"" + w + "a.txt\" \"" + w + "b.dat\"");
    if (dialog) static_cast<QDialog*>(dialog)->accept();
  });
  QStringList logAtNote;
  // The second answer copies the log at the moment the note is shown; it must not yet contain any
  // TEST line.
  driver.expect([&](QWidget* widget) {
    logAtNote = messages();
    if (auto* box = qobject_cast<QMessageBox*>(widget)) box->button(QMessageBox::Ok)->click();
  });
  form->actionPage()->btnTest->click();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(dialogFolder.toStdString(), w.toStdString());
  EXPECT_EQ(driver.texts, QStringList{"Note: 1 files(s) were ignored due to not matching filespec of *.txt"});
  EXPECT_FALSE(logAtNote.join('\n').contains("[TEST-"))
      << "ran before the note: " << logAtNote.join('\n').toStdString();
  ASSERT_TRUE(testenv::waitFor([&] { return runs().size() == 1; }, 8000));
  EXPECT_EQ(runs()[0], QByteArrayList{(w + "a.txt").toUtf8()});
  testenv::waitFor([&] { return form->binding().engineForTesting().runCount() == 0; }, 8000);
}

TEST_F(WatchTests, WhenNoChosenFilePassesOnlyTheListModesRun) {
  const QString w = base + "watched/";
  writeFile(w + "b.dat", "x");
  const struct {
    int howToRun;
    size_t runs;
  } cases[] = {{0, 0}, {1, 1}};
  open();
  for (const auto& c : cases) {
    // The calls file is removed so that each case counts only its own runs.
    QFile::remove(base + "calls");
    form->openFile(document("t.tvx", [&](TSettings& s) {
      s.setFileTypes("*.txt");
      s.setHowToRun(c.howToRun);
      s.setCommandLine("%FILE%");
    }));
    driver.chooseFiles({w + "b.dat"});
    driver.press(QMessageBox::Ok);
    form->actionPage()->btnTest->click();
    ASSERT_TRUE(driver.waitDone());
    // When no run is expected, a 500 ms wait that times out shows that none appeared within that
    // time.
    testenv::waitFor([&] { return runs().size() > c.runs; }, c.runs ? 8000 : 500);
    EXPECT_EQ(runs().size(), c.runs) << "run mode " << c.howToRun;
    testenv::waitFor([&] { return form->binding().engineForTesting().runCount() == 0; }, 8000);
    // The pause lets one case finish before the next opens its document.
    uitest::spin(300);
  }
}

TEST_F(WatchTests, InvalidSettingsAreReportedAndNoFileIsAskedFor) {
  open();
  form->openFile(document("t.tvx", [](TSettings& s) { s.setCommand(""); }));
  driver.press(QMessageBox::Ok);
  form->actionPage()->btnTest->click();
  ASSERT_TRUE(driver.waitDone());
  // The backslash in the message is a literal character. The test is refused before any file
  // dialog opens; an unanswered dialog would appear in unexpected.
  EXPECT_EQ(driver.texts, QStringList{"Action tab\\Command is blank"});
  uitest::spin(100);
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(',').toStdString();
}

}  // namespace
