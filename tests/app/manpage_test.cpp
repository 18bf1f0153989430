// The manual page tolvane(1) names every switch the program's --help names, so a new switch
// cannot be left out of it.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "app/consolefront.h"
#include "app/servicefront.h"

TEST(ManualPage, NamesEverySwitchOfTheHelpText) {
  QFile page(QStringLiteral(TOLVANE_SOURCE_DIR "/data/man/tolvane.1.in"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
  // The words as they read: groff's "\-" is a "-", font changes are no text.
  QString text = QString::fromUtf8(page.readAll());
  text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
  text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));

  QSet<QString> switches;
  const QRegularExpression word(QStringLiteral("(?<![\\w<>/.-])(/[A-Za-z]+=?|--[a-z]+)"));
  for (auto it = word.globalMatch(consoleUsage() + serviceUsage()); it.hasNext();)
    switches.insert(it.next().captured(1));
  ASSERT_GE(switches.size(), 15) << "the help text's switches were not found";
  for (const QString& s : switches)
    EXPECT_TRUE(
        text.contains(QRegularExpression(QRegularExpression::escape(s) + QStringLiteral("(?![A-Za-z])"))))
        << s.toStdString() << " is missing from data/man/tolvane.1.in";
}
