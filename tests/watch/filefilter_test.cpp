#include "watch/filefilter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <atomic>
#include <vector>

#include "base/exception.h"
#include "logging/logger.h"

namespace {

TEST(FileFilter, MaskTranslatesToAnchoredAlternatives) {
  const struct {
    const char* mask;
    const char* pattern;
  } cases[] = {
      {"*.txt;*.xml", R"(^(?:.*\.txt|.*\.xml)$)"},
      {"report?.csv", R"(^(?:report.\.csv)$)"},
      {"*.*;*.log", R"(^(?:.*\..*|.*\.log)$)"},
      {" *.txt\t; *.xml ", R"(^(?:.*\.txt|.*\.xml)$)"},
      {"*.txt;;*.xml", R"(^(?:.*\.txt||.*\.xml)$)"},
      {";*.txt", R"(^(?:.*\.txt)$)"},
      {"*.txt;", R"(^(?:.*\.txt|)$)"},
      {"[ab]+.dat", R"(^(?:[ab]+\.dat)$)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TFileFilter::patternFor(QString::fromUtf8(c.mask)), QString::fromUtf8(c.pattern)) << c.mask;
}

TEST(FileFilter, StarDotStarExactlyIsNoFilterAndMatchesEverything) {
  EXPECT_EQ(TFileFilter::setupFilemask(QStringLiteral("*.*")), nullptr);
  for (const char* name : {"a.txt", "noext", "folder", "", "\xff\xfe"})
    EXPECT_TRUE(nameMatchesFilter(QByteArray(name), nullptr)) << name;
}

TEST(FileFilter, NamesAgainstMasks) {
  const struct {
    const char* mask;
    QByteArray name;
    bool match;
  } cases[] = {
      // A leading blank or a second piece makes "*.*" a real pattern: names need a dot.
      {" *.*", "a.txt", true},
      {" *.*", "noext", false},
      {"*.*;*.txt", "noext", false},
      {"*.*;*.txt", "x.y", true},
      // Letter case does not matter.
      {"*.TXT", "a.txt", true},
      {"*.TXT", "A.Txt", true},
      // Anchored at both ends.
      {"*.txt", "a.txt.bak", false},
      {"*.txt", ".txt", true},
      {"*.txt", "atxt", false},
      // "?" is exactly one character.
      {"a?.log", "ab.log", true},
      {"a?.log", "a.log", false},
      {"a?.log", "abc.log", false},
      // Empty pieces change nothing, and never match an empty name.
      {"*.txt;;*.xml", "a.xml", true},
      {"*.txt;;*.xml", "a.doc", false},
      {"*.txt;", "a.txt", true},
      {"*.txt;", "", false},
      // Only the last component counts.
      {"*.txt", "sub/a.txt", true},
      {"*.txt", "a.txt/b.doc", false},
      {"*.txt", "sub.txt/b", false},
      // Regular-expression syntax in a piece keeps its meaning.
      {"[ab].dat", "a.dat", true},
      {"[ab].dat", "c.dat", false},
      {"(x|y)z.*", "yz.1", true},
      // A dot in "*" spans anything, a line break included.
      {"*.txt", "a\nb.txt", true},
      // File types and names outside ASCII, case folded beyond ASCII.
      {"*.übersicht", "plan.übersicht", true},
      {"*.ÜBERSICHT", "plan.übersicht", true},
      {"отчёт?.csv", "ОТЧЁТ1.csv", true},
      {"*.日本", "x.日本", true},
      {"?.txt", "é.txt", true},  // one character, two bytes
      // Names that are not UTF-8 never match a pattern, however wide.
      {"*.txt", "bad\xff.txt", false},
      {"*", "\xc3(", false},
      {"*", "plain", true},
  };
  for (const auto& c : cases) {
    auto filter = TFileFilter::setupFilemask(QString::fromUtf8(c.mask));
    ASSERT_NE(filter, nullptr) << c.mask;
    EXPECT_EQ(nameMatchesFilter(c.name, filter.get()), c.match) << c.mask << " / " << c.name.toStdString();
  }
}

TEST(FileFilter, RejectedPatternIsLoggedAndRaised) {
  SetGlobalLogLevel(llAll);
  for (const char* mask : {"*.[txt", "(a", "a{2,1}", "*.txt;\\"}) {
    EXPECT_THROW(TFileFilter::setupFilemask(QString::fromUtf8(mask)), TException) << mask;
  }
  QFile log(TLogger::GetLogger()->LogFileName());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("setupFilemask for \"*.[txt\"")) << text.toStdString();
  EXPECT_TRUE(text.contains("setupFilemask for \"(a\""));
}

TEST(FileFilter, MatchesFromManyThreadsAtOnce) {
  auto filter = TFileFilter::setupFilemask(QStringLiteral("*.txt;(a|b)+?.log"));
  std::atomic<int> wrong{0};
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back(QThread::create([&] {
      for (int i = 0; i < 20000; ++i) {
        if (!nameMatchesFilter("dir/x.txt", filter.get())) ++wrong;
        if (nameMatchesFilter("dir/x.doc", filter.get())) ++wrong;
        if (!nameMatchesFilter("abab1.log", filter.get())) ++wrong;
      }
    }));
    threads.back()->start();
  }
  for (auto& t : threads) t->wait();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
