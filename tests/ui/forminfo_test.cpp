// Window placement: the file "FormInfos.xml", the normal and maximised states, the screen-fit
// check and the corrupt-file rule, on real widgets drawn offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/appfolders.h"
#include "testenv.h"
#include "ui/frame/forminfo.h"
#include "uitest.h"

namespace {
using testenv::readFile;
using testenv::writeFile;

// Every helper builds a TFormInfo on a widget named "Form1", so load, save and the file name all
// refer to the same stored entry.
class FormInfo : public testing::Test {
 protected:
  // A window as a program run makes it: its design size, then the stored placement.
  std::unique_ptr<QWidget> window() {
    auto w = std::make_unique<QWidget>();
    w->setObjectName("Form1");
    w->resize(400, 300);
    w->move(20, 30);
    // The design size 400x300 and position (20,30) are set before Load, so a test can tell whether
    // a stored placement was applied or rejected.
    TFormInfo info(w.get());
    info.Load();
    return w;
  }
  void save(QWidget* w) {
    TFormInfo info(w);
    info.Save();
  }
  QString file() {
    QWidget w;
    w.setObjectName("Form1");
    // A throwaway widget is enough here because the path is asked for without loading or saving
    // anything.
    return TFormInfo(&w).fileName();
  }
  uitest::TDesktopEnvironment env;
};

TEST_F(FormInfo, FileLivesInTheLocalApplicationDataFolder) {
  EXPECT_EQ(file(), localApplicationData() + "/Carvoth/tolvane/FormInfos.xml");
}

TEST_F(FormInfo, NormalBoundsComeBackAndAMaximisedOrMinimisedWindowReopensMaximised) {
  const struct {
    const char* name;
    Qt::WindowState closedIn;
    bool reopensMaximised;
  } cases[] = {
      {"normal", Qt::WindowNoState, false},
      {"maximised", Qt::WindowMaximized, true},
      {"minimised", Qt::WindowMinimized, true},
  };
  for (const auto& c : cases) {
    // Removing the file gives each case a clean start, with no placement left over from the case
    // before.
    QFile::remove(file());
    {
      auto w = window();
      w->setGeometry(100, 120, 500, 350);
      save(w.get());  // the last normal bounds
      // The second save happens after the state has changed, and the normal bounds from the first
      // save must still come back after reopening.
      w->setWindowState(c.closedIn);
      save(w.get());
    }
    auto w = window();
    EXPECT_EQ(bool(w->windowState() & Qt::WindowMaximized), c.reopensMaximised) << c.name;
    // Clearing the state shows the normal geometry that lies under the maximised one.
    w->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(w->size(), QSize(500, 350)) << c.name << ": restored, the last normal size";
    EXPECT_EQ(w->pos(), QPoint(100, 120)) << c.name;
  }
}

TEST_F(FormInfo, ARectangleBeyondTheScreenIsIgnored) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  {
    auto w = window();
    // The right edge is pushed 300 pixels past the screen: on a screen 1920 wide, left is 1820 and
    // right is 2220.
    w->setGeometry(screen.width() - 100, 10, 400, 300);
    save(w.get());
  }
  auto w = window();
  EXPECT_EQ(w->size(), QSize(400, 300));
  EXPECT_EQ(w->pos(), QPoint(20, 30)) << "the design place stays";
}

TEST_F(FormInfo, ACorruptFileIsPutAsideAndTheWindowOpensAtItsDefaultPlace) {
  QDir().mkpath(QFileInfo(file()).absolutePath());
  const QString folder = QFileInfo(file()).absolutePath() + "/";
  writeFile(folder + "FormInfos_Backup_0.xml", "an older backup");
  // Because Backup_0 already exists, the corrupt file has to go to the next free backup number,
  // Backup_1, and the older backup stays as it was.
  writeFile(file(), "<not a store");
  auto w = window();
  EXPECT_EQ(w->size(), QSize(400, 300));
  EXPECT_EQ(readFile(folder + "FormInfos_Backup_1.xml"), "<not a store");
  EXPECT_EQ(readFile(folder + "FormInfos_Backup_0.xml"), "an older backup");
  // A new file was written with the window's entry.
  TFormInfos infos;
  infos.LoadFromFile(file());
  // The entry is looked up as "form1" for the window named "Form1".
  EXPECT_TRUE(infos.find("form1"));
}

TEST_F(FormInfo, AnOlderDatFileIsTakenOverAndEntriesWithoutNameAreDropped) {
  {
    TFormInfos infos;
    TFormInfoData* data = infos.findOrAdd("form1");
    data->setWidth(444);
    data->setHeight(333);
    data->setLeft(5);
    data->setTop(6);
    // This entry has an empty name, which the takeover must drop.
    infos.findOrAdd("");
    infos.findOrAdd("langform")->setWidth(300);
    QDir().mkpath(QFileInfo(file()).absolutePath());
    // Only the .dat file is written here, so window() can take its placement from nowhere else.
    infos.SaveToFile(QFileInfo(file()).absolutePath() + "/FormInfos.dat");
  }
  auto w = window();
  EXPECT_EQ(w->size(), QSize(444, 333));
  EXPECT_FALSE(QFile::exists(QFileInfo(file()).absolutePath() + "/FormInfos.dat"));
  TFormInfos infos;
  infos.LoadFromFile(file());
  ASSERT_TRUE(infos.Forms());
  // The two entries that remain are "form1" and "langform".
  EXPECT_EQ(infos.Forms()->Count(), 2) << "the empty name is gone";
  EXPECT_TRUE(infos.find("langform")) << "other windows' entries stay";
}

}  // namespace
