// The manual as it is shipped: a page for every help context in the staged installation folder,
// every link and picture of every page resolving (anchors included), web links only to our own
// site, and every page reachable from the contents; beside it the other files the help opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "base/appfolders.h"
#include "testenv.h"
#include "ui/aboutform.h"
#include "ui/helpsystem.h"
#include "ui/tipstrip.h"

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

}  // namespace
