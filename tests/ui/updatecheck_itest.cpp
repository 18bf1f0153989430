// The update check against a real HTTPS server on loopback: what the user is told and which page
// opens, for good answers, answers that name pages that may not be opened, untrusted or missing
// servers, and an abort.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTcpServer>

#include "httpstestserver.h"
#include "testenv.h"
#include "ui/help/helpsystem.h"
#include "ui/help/updateform.h"
#include "uitest.h"

namespace {

// Every test starts an HTTPS server on loopback and points the check at its list through
// environment variables. The CA file variable lets the check accept the server's certificate.
class UpdateCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start(options())) << server.error().toStdString();
    list = server.url("/tolvane/versions.txt");
    qputenv("TOLVANE_UPDATE_URL", list.toUtf8());
    qputenv("TOLVANE_UPDATE_CA_FILE", server.certFile().toUtf8());
  }
  void TearDown() override {
    // If the dialog closed itself, the QPointer is null and deleting it does nothing.
    delete form.data();
    qunsetenv("TOLVANE_UPDATE_URL");
    qunsetenv("TOLVANE_UPDATE_CA_FILE");
  }
  // This is called from SetUp rather than from a constructor, so a subclass's override takes
  // effect.
  virtual THttpsTestServer::Options options() { return {}; }

  // Opens the dialog, presses OK with "Check web for updates now" and waits for the outcome.
  bool check() {
    // Pages the dialog would open are collected in opened instead of being opened.
    form = new TUpdateForm([this](const QString& page) { opened << page; });
    // A fixed build time of 2025-03-01 12:00 gives the list's dates a known value to be compared
    // with.
    form->setBuildTime(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
    form->show();
    bool finished = false;
    // The status text is read when checkFinished is emitted, before the dialog may close.
    QObject::connect(form, &TUpdateForm::checkFinished, [&] {
      finished = true;
      status = form->StatusBar->currentMessage();
    });
    form->btnOK->click();
    // Returns false if no checkFinished arrives within 20 s.
    return testenv::waitFor([&] { return finished; }, 20000);
  }

  uitest::TDesktopEnvironment env;
  uitest::TModalDriver driver;
  THttpsTestServer server;
  QString list;
  QPointer<TUpdateForm> form;
  QStringList opened;
  QString status;  // the dialog's status bar when the check ended
};

TEST_F(UpdateCheck, ANewerReleaseIsOfferedAndYesOpensItsPage) {
  const QString page = server.url("/tolvane/9.9/");
  // The first line's name only begins with the program's name, so it is skipped. The second line
  // is dated one day after the build and offers 9.9.
  server.setAnswer(("Tolvanex, 2099-01-01, https://127.0.0.1/other/, 8\r\n"
                    "TOLVANE, 2025-03-02, " +
                    page + ", 9.9\r\n")
                       .toUtf8());
  driver.press(QMessageBox::Yes);
  ASSERT_TRUE(check());
  EXPECT_EQ(driver.texts,
            QStringList{"A Tolvane v9.9 update is available - would you like to see What's New?"});
  EXPECT_EQ(opened, QStringList{page});
  // Only the list was fetched; the page went to the callback and not to the server.
  EXPECT_EQ(server.requests(), QStringList{"GET /tolvane/versions.txt"});
  EXPECT_TRUE(testenv::waitFor([&] { return form.isNull(); })) << "the dialog closes after the answer";
}

TEST_F(UpdateCheck, WhileTheListIsFetchedOkAbortsAndTheStatusBarSaysSo) {
  server.stop();
  THttpsTestServer slow;
  ASSERT_TRUE(slow.start({200, 5.0})) << slow.error().toStdString();
  qputenv("TOLVANE_UPDATE_URL", slow.url("/versions.txt").toUtf8());
  slow.setAnswer("Tolvane, 2099-01-01, , 9\n");
  form = new TUpdateForm([this](const QString& page) { opened << page; });
  form->show();
  bool finished = false;
  QObject::connect(form, &TUpdateForm::checkFinished, [&] { finished = true; });
  form->btnOK->click();
  // Right after the first click the check is still running, and the same button now reads Abort.
  EXPECT_EQ(form->StatusBar->currentMessage(), "Checking for update...please wait");
  EXPECT_EQ(form->btnOK->text(), "Abort");
  EXPECT_TRUE(form->isChecking());
  QElapsedTimer t;
  t.start();
  // The second click on that button aborts the check.
  form->btnOK->click();
  ASSERT_TRUE(testenv::waitFor([&] { return finished; }, 4000)) << "an abort does not wait for the server";
  EXPECT_LT(t.elapsed(), 4000);
  EXPECT_TRUE(driver.texts.isEmpty()) << driver.texts.join('|').toStdString();
  EXPECT_TRUE(driver.unexpected.isEmpty());
  ASSERT_FALSE(form.isNull()) << "an aborted check leaves the dialog open";
  EXPECT_EQ(form->btnOK->text(), "OK");
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateCheck, PagesOffTheListsHostOrWithoutHttpsAreNotOpened) {
  // The cases are another host, plain http, a host that only begins with the loopback address, the
  // loopback address as user info, and a javascript address. In every case the default update page
  // is opened instead.
  const QString pages[] = {
      "https://www.elsewhere.example/tolvane/",
      server.url("/tolvane/").replace("https:", "http:"),
      "https://127.0.0.1.elsewhere.example/tolvane/",
      "https://127.0.0.1@www.elsewhere.example/tolvane/",
      "javascript:alert(1)",
  };
  for (const QString& page : pages) {
    server.setAnswer(("Tolvane, 2099-01-01, " + page + ", 9.9\n").toUtf8());
    // Each check shows one box, so a Yes is queued again on every pass.
    driver.press(QMessageBox::Yes);
    opened.clear();
    ASSERT_TRUE(check()) << page.toStdString();
    EXPECT_EQ(opened, QStringList{weblinks::defaultUpdatePage()}) << page.toStdString();
  }
}

// The build is 2025-03-01 12:00:00. A date-only line of that day and a line one second after the
// build both count as the latest, a line with another name or an empty answer finds nothing, and a
// date that is not in ISO form is named in the message.
TEST_F(UpdateCheck, AnswersWithoutAnUpdateSayWhy) {
  const struct {
    QByteArray answer;
    QString text;
  } cases[] = {
      {"Tolvane, 2025-03-01, , 1.0\n",
       "You already have the latest version of Tolvane - no download is necessary"},
      {"Tolvane, 2025-03-01 12:00:01\n",
       "You already have the latest version of Tolvane - no download is necessary"},
      {"Other, 2099-01-01, , 9\n", "Tolvane update information not found"},
      {"", "Tolvane update information not found"},
      {"Tolvane, 1st of May, , 9\n", "Tolvane date information found in invalid format 1st of May"},
  };
  for (const auto& c : cases) {
    server.setAnswer(c.answer);
    driver.texts.clear();
    driver.press(QMessageBox::Ok);
    ASSERT_TRUE(check()) << c.answer.toStdString();
    EXPECT_EQ(driver.texts, QStringList{c.text}) << c.answer.toStdString();
    EXPECT_TRUE(opened.isEmpty());
  }
  // The No is queued ahead of the check whose box it answers. A line two seconds after the build
  // counts as newer.
  driver.press(QMessageBox::No);
  server.setAnswer("Tolvane, 2025-03-01 12:00:02, , 1.0.1\n");
  driver.texts.clear();
  ASSERT_TRUE(check());
  EXPECT_EQ(driver.texts,
            QStringList{"A Tolvane v1.0.1 update is available - would you like to see What's New?"})
      << "two seconds after the build is later by more than one";
  EXPECT_TRUE(opened.isEmpty()) << "No opens nothing";
}

TEST_F(UpdateCheck, UntrustedMissingOrFailingServersAreConnectionErrors) {
  server.setAnswer("Tolvane, 2099-01-01, , 9\n");
  // The port of a listener that is closed at once gives a loopback address where nothing listens.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const QString unreachable = QStringLiteral("https://127.0.0.1:%1/versions.txt").arg(closed.serverPort());
  closed.close();
  const struct {
    const char* name;
    QString url;
    QString caFile;
    QString reason;
  } cases[] = {
      {"certificate not trusted", list, QString(), "certificate"},
      {"nothing listens", unreachable, server.certFile(), "onnect"},
      {"an http address", QString(list).replace("https:", "http:"), server.certFile(), "https"},
  };
  for (const auto& c : cases) {
    // Each case sets both variables again, because an earlier case may have removed the CA file.
    qputenv("TOLVANE_UPDATE_URL", c.url.toUtf8());
    if (c.caFile.isEmpty())
      qunsetenv("TOLVANE_UPDATE_CA_FILE");
    else
      qputenv("TOLVANE_UPDATE_CA_FILE", c.caFile.toUtf8());
    driver.texts.clear();
    driver.press(QMessageBox::Ok);
    ASSERT_TRUE(check()) << c.name;
    EXPECT_EQ(driver.texts, QStringList{"Error connecting to web site"}) << c.name;
    EXPECT_TRUE(status.contains(c.reason)) << c.name << ": " << status.toStdString();
    EXPECT_TRUE(opened.isEmpty()) << c.name;
  }
}

class UpdateCheckNotFound : public UpdateCheck {
 protected:
  // The server answers with HTTP 404 instead of 200.
  THttpsTestServer::Options options() override { return {404, 0}; }
};

TEST_F(UpdateCheckNotFound, AnAnswerOtherThanOkIsAConnectionError) {
  server.setAnswer("Tolvane, 2099-01-01, , 9\n");
  driver.press(QMessageBox::Ok);
  ASSERT_TRUE(check());
  EXPECT_EQ(driver.texts, QStringList{"Error connecting to web site"});
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
