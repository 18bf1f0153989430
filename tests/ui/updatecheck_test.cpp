// The update check's logic: what a version list says about this copy, which pages from it may be
// opened, when the dialog opens by itself, and the dialog's second choice.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "base/version.h"
#include "settings/fileregistry.h"
#include "testenv.h"
#include "ui/help/updatecheckdata.h"
#include "ui/help/updateform.h"
#include "ui/help/versionlist.h"
#include "uitest.h"

namespace {

// The build is 2025-03-01 12:00. Names match without regard to case and only when the whole name
// field matches, so the program's name with a suffix or a prefix is not found. Among several
// matching lines the first is used, giving 9 rather than 1. A missing version reads as "Unknown".
// A date that is not ISO gives a bad date but still keeps the version, and a line holding only the
// name gives a bad date with empty date text.
TEST(VersionList, TheProgramsLineIsComparedWithTheBuild) {
  const QDateTime build(QDate(2025, 3, 1), QTime(12, 0, 0));
  using K = TUpdateVerdict;
  const struct {
    const char* answer;
    K::TKind kind;
    QString version, address, date;
  } cases[] = {
      {"Tolvane, 2025-04-01, https://a.example/t/, 1.1\n", K::ukAvailable, "1.1", "https://a.example/t/",
       "2025-04-01"},
      {"tolvane,2025-04-01", K::ukAvailable, "Unknown", "", "2025-04-01"},
      {"Tolvane, 2025-03-01T12:00:02, , 1.0.1", K::ukAvailable, "1.0.1", "", "2025-03-01T12:00:02"},
      {"Tolvane, 2025-03-01 12:00:01, , 1.0", K::ukLatest, "1.0", "", "2025-03-01 12:00:01"},
      {"Tolvane, 2025-03-01, , 1.0", K::ukLatest, "1.0", "", "2025-03-01"},
      {"Tolvane, 2024-12-31, , 0.9", K::ukLatest, "0.9", "", "2024-12-31"},
      {"Other, 2099-01-01\r\nTolvane, 2099-01-01, , 9\r\nTolvane, 2000-01-01, , 1\r\n", K::ukAvailable, "9",
       "", "2099-01-01"},
      {"Tolvane, 01.04.2025, , 1.1", K::ukBadDate, "1.1", "", "01.04.2025"},
      {"Tolvane", K::ukBadDate, "Unknown", "", ""},
      {"Tolvane Pro, 2099-01-01, , 9\nXTolvane, 2099-01-01", K::ukNotFound, "", "", ""},
      {"", K::ukNotFound, "", "", ""},
  };
  for (const auto& c : cases) {
    const TUpdateVerdict v = evaluateVersionList(c.answer, "Tolvane", build);
    EXPECT_EQ(v.Kind, c.kind) << c.answer;
    EXPECT_EQ(v.Version, c.version) << c.answer;
    EXPECT_EQ(v.WebAddress, c.address) << c.answer;
    EXPECT_EQ(v.DateText, c.date) << c.answer;
  }
  // The line of today with the build of today: nothing newer.
  const QDateTime now = QDateTime::currentDateTime();
  // A date-only line of today is not newer than a build made at the current time on the same day.
  EXPECT_EQ(evaluateVersionList(
                ("Tolvane, " + QDate::currentDate().toString("yyyy-MM-dd") + ", , " + programVersionText())
                    .toUtf8(),
                "Tolvane", now)
                .Kind,
            K::ukLatest);
}

// The list is on port 8443, yet pages on the default port and on 9000 both pass, so the port is
// not compared. The host is compared without regard to case. Anything that is not https, names
// another host, adds a suffix to the host, puts the host in user info, or has no scheme at all is
// refused.
TEST(VersionList, OnlyHttpsPagesOnTheListsHostMayBeOpened) {
  const QUrl list("https://updates.example.org:8443/tolvane/versions.txt");
  const struct {
    const char* address;
    bool openable;
  } cases[] = {
      {"https://updates.example.org/tolvane/1.1/", true},
      {"https://UPDATES.example.org:9000/x", true},
      {"http://updates.example.org/tolvane/1.1/", false},
      {"https://www.elsewhere.example/", false},
      {"https://updates.example.org.elsewhere.example/", false},
      {"https://updates.example.org@elsewhere.example/", false},
      {"ftp://updates.example.org/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"updates.example.org/tolvane/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableUpdateAddress(c.address, list), c.openable) << c.address;
}

// Today is 2025-03-10. A check is due when a stored date is on or before today and the program was
// started without parameters; it then moves the next date seven days on, to 2025-03-17. In every
// other case the stored date stays as it was, and a null date stays null.
TEST(UpdateCheckData, DueOnlyOnceTheStoredDateHasComeAndWithoutParameters) {
  const QDate today(2025, 3, 10);
  const struct {
    const char* name;
    QDate stored = {};
    bool parameters = false;
    bool due = false;
    QDate after = {};
  } cases[] = {
      {.name = "nothing stored"},
      {.name = "date not yet reached", .stored = QDate(2025, 3, 11), .after = QDate(2025, 3, 11)},
      {.name = "date reached", .stored = QDate(2025, 3, 10), .due = true, .after = QDate(2025, 3, 17)},
      {.name = "date passed long ago", .stored = QDate(2024, 1, 1), .due = true, .after = QDate(2025, 3, 17)},
      {.name = "started with parameters",
       .stored = QDate(2025, 3, 10),
       .parameters = true,
       .after = QDate(2025, 3, 10)},
  };
  for (const auto& c : cases) {
    TUpdateCheckData data;
    data.setNextCheckDate(c.stored);
    EXPECT_EQ(data.checkDue(today, c.parameters), c.due) << c.name;
    EXPECT_EQ(data.nextCheckDate(), c.after) << c.name;
  }
}

class UpdateDialog : public testing::Test {
 protected:
  // If the dialog closed itself, the QPointer is null and deleting it does nothing.
  void TearDown() override { delete form.data(); }
  uitest::TDesktopEnvironment env;
  uitest::TModalDriver driver;
  QPointer<TUpdateForm> form;
};

TEST_F(UpdateDialog, OffersToCheckNowOrOnAChosenDateWhichIsStored) {
  form = new TUpdateForm([](const QString&) { ADD_FAILURE() << "nothing is opened"; });
  form->show();
  EXPECT_EQ(form->windowTitle(), "Tolvane update");
  EXPECT_EQ(form->grpOutOfDate->title(),
            " This copy of Tolvane v" + programVersionText() + " may be out of date ");
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form->rbCheckNow->isChecked());
  // The date can only be changed while the second choice is selected.
  EXPECT_FALSE(form->dtNextCheck->isEnabled());
  EXPECT_EQ(form->dtNextCheck->date(), QDate::currentDate()) << "nothing stored: today";
  form->rbDontAsk->setChecked(true);
  EXPECT_TRUE(form->dtNextCheck->isEnabled());
  const QDate chosen = QDate::currentDate().addDays(30);
  form->dtNextCheck->setDate(chosen);
  // With the second choice selected, OK stores the date and closes the dialog without asking the
  // server.
  form->btnOK->click();
  EXPECT_TRUE(testenv::waitFor([&] { return form.isNull(); })) << "OK closes without checking";
  EXPECT_TRUE(driver.texts.isEmpty());

  // Stored in the per-user store, and offered again by the next dialog.
  freeApplicationStores();
  auto* data = ApplicationStore(cvaCurrent, frftUser)->GetOrCreate<TUpdateCheckData>();
  EXPECT_EQ(data->nextCheckDate(), chosen);
  form = new TUpdateForm([](const QString&) {});
  // The stored date is read when the dialog is constructed, before it is shown.
  EXPECT_EQ(form->dtNextCheck->date(), chosen);
}

}  // namespace
