// The manual as it is shipped: a page for every help context in the staged installation folder,
// every link and picture of every page resolving (anchors included), web links only to our own
// site, and every page reachable from the contents; beside it the other files the help opens. The
// samples that show what the program prints are checked against the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include "base/appfolders.h"
#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/help/aboutform.h"
#include "ui/help/helpsystem.h"
#include "ui/help/tipstrip.h"

namespace {

QString text(const QString& path) { return QString::fromUtf8(testenv::readFile(path)); }

QSet<QString> ids(const QString& html) {
  QSet<QString> out;
  static const QRegularExpression id(QStringLiteral("\\sid=\"([^\"]+)\""));
  for (auto m = id.globalMatch(html); m.hasNext();) out << m.next().captured(1);
  return out;
}

TEST(HelpPages, EveryHelpContextAndEveryFileTheHelpOpensIsInstalled) {
  const QString help = THelpSystem::helpFolder();
  EXPECT_EQ(help, InstallFolder() + "help/");
  for (int context : THelpSystem::helpContexts()) {
    const QString page = THelpSystem::helpPage(context);
    ASSERT_FALSE(page.isEmpty()) << context;
    EXPECT_TRUE(QFileInfo(help + page).isFile()) << context << " " << page.toStdString();
  }
  for (const QString& file :
       {THelpSystem::helpFile(), help + THelpSystem::indexPage(), InstallFolder() + "Products.Txt",
        TTipStrip::defaultTipsFile(), TAboutForm::releaseNotesFile(), TAboutForm::licenseFile(),
        InstallFolder() + "needhelp.svg"})
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
}

TEST(HelpPages, EveryLinkAndPictureResolvesAndWebLinksStayOnOurSite) {
  const QString help = THelpSystem::helpFolder();
  const QStringList pages = QDir(help).entryList({"*.html"}, QDir::Files, QDir::Name);
  ASSERT_GE(pages.size(), 10);
  static const QRegularExpression ref(QStringLiteral("\\s(href|src)=\"([^\"]*)\""));
  int links = 0;
  for (const QString& page : pages) {
    const QString html = text(help + page);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>")) << page.toStdString();
    EXPECT_TRUE(html.contains("<title>")) << page.toStdString();
    for (auto m = ref.globalMatch(html); m.hasNext();) {
      const QString target = m.next().captured(2);
      const std::string where = page.toStdString() + ": " + target.toStdString();
      ++links;
      const QUrl url(target);
      if (!url.scheme().isEmpty()) {
        EXPECT_TRUE(target.startsWith("https://www.carvoth.example/")) << where;
        continue;
      }
      ASSERT_FALSE(target.isEmpty()) << where;
      const qsizetype hash = target.indexOf('#');
      const QString file = hash < 0 ? target : target.left(hash);
      const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
      const QString path = file.isEmpty() ? help + page : QDir::cleanPath(help + file);
      EXPECT_TRUE(path.startsWith(help)) << where << " leaves the help folder";
      ASSERT_TRUE(QFileInfo(path).isFile()) << where;
      if (!anchor.isEmpty()) {
        EXPECT_TRUE(ids(text(path)).contains(anchor)) << where << " has no such anchor";
      }
    }
  }
  EXPECT_GT(links, 200);
}

TEST(HelpPages, EveryPageIsInTheContentsOrReachedFromThem) {
  const QString help = THelpSystem::helpFolder();
  const QStringList pages = QDir(help).entryList({"*.html"}, QDir::Files, QDir::Name);
  const QString index = text(THelpSystem::helpFile());
  for (const QString& page : pages)
    EXPECT_TRUE(index.contains("href=\"" + page + "\"")) << page.toStdString() << " is not in the contents";
  // Every picture of the manual is shown somewhere.
  QString all;
  for (const QString& page : pages) all += text(help + page);
  for (const QString& image : QDir(help + "images").entryList(QDir::Files))
    EXPECT_TRUE(all.contains("images/" + image)) << image.toStdString() << " is shown nowhere";
}

// The manual's samples are what the program says, and the release notes wrap where the page does.
TEST(HelpPages, TheFolderTestSampleIsWhatTheTestPrintsAndReleaseNotesKeepAParagraphALine) {
  // The sample of the Folders to Watch page, without its stamps.
  const QString page = text(THelpSystem::helpFolder() + "folders-to-watch.html");
  static const QRegularExpression sample(
      QStringLiteral("<pre class=\"log\">([^<]*Folder\\(s\\) test start[^<]*)</pre>"));
  const QRegularExpressionMatch m = sample.match(page);
  ASSERT_TRUE(m.hasMatch()) << "no folder test sample";
  QStringList shown;
  for (const QString& line : m.captured(1).split('\n')) shown << line.mid(18);
  // The same folder on this computer, tested for real.
  const QString scans = testenv::testFolder() + "srv/incoming/scans/";
  QDir().mkpath(scans);
  for (const char* name : {"scan-0001.pdf", "scan-0002.pdf"}) testenv::writeFile(scans + name, "x");
  TSettings settings;
  settings.setFolder(scans);
  settings.setFileTypes("*.pdf");
  TWatchEngine engine(TChildOutput::coNull);
  engine.testFolders(settings);
  QStringList printed;
  for (const QString& line : engine.liveLog().lines())
    printed << line.mid(18).replace(scans, "/srv/incoming/scans/");
  std::sort(printed.begin() + 2, printed.end() - 1);  // the files in the order the system lists them
  EXPECT_EQ(shown, printed);

  // Release notes: one paragraph or item a line, wrapped by the About box at its width (a line that
  // goes on from the line before would break a sentence in the middle there).
  const QStringList notes = QDir(InstallFolder()).entryList({"whatsnew*.txt"}, QDir::Files);
  ASSERT_GE(notes.size(), 3) << "English, German and Russian";
  for (const QString& file : notes) {
    int n = 0;
    for (const QString& line : text(InstallFolder() + file).split('\n')) {
      ++n;
      EXPECT_FALSE(line.startsWith(' ')) << file.toStdString() << ":" << n << " goes on from the line before";
    }
  }
  TAboutForm about([](int) {}, [](const QString&) {});
  EXPECT_EQ(about.memReleaseNotes->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

}  // namespace
