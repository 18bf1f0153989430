#include "base/namedlock.h"

#include <gtest/gtest.h>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "testenv.h"

namespace {
TEST(NamedLock, HoldersSeeEachOtherAndTheLockEndsWithTheLastOne) {
  const QString folder = testenv::testFolder();
  EXPECT_FALSE(TNamedLock::isHeld(folder, "Tolvane"));
  QString error;
  auto first = TNamedLock::take(folder, "Tolvane", &error);
  ASSERT_TRUE(first) << error.toStdString();
  EXPECT_FALSE(first->heldElsewhere());
  EXPECT_EQ(first->path(), folder + "Tolvane.lock");
  EXPECT_TRUE(TNamedLock::isHeld(folder, "Tolvane"));
  auto second = TNamedLock::take(folder, "Tolvane", &error);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->heldElsewhere());
  first.reset();
  EXPECT_TRUE(TNamedLock::isHeld(folder, "Tolvane"));
  second.reset();
  EXPECT_FALSE(TNamedLock::isHeld(folder, "Tolvane"));
}

TEST(NamedLock, ALockFileThatCannotBeUsedIsReportedNeverWaitedFor) {
  const QString folder = testenv::testFolder();
  testenv::writeFile(folder + "file", "");
  ASSERT_EQ(::mkfifo((folder + "Fifo.lock").toUtf8().constData(), 0600), 0);
  ASSERT_EQ(
      ::symlink((folder + "elsewhere").toUtf8().constData(), (folder + "Link.lock").toUtf8().constData()), 0);
  const struct {
    QString folder, name, error;
  } cases[] = {
      {folder + "file", "Tolvane", "Not a directory"},
      {folder, "Fifo", "is no regular file"},
      {folder, "Link", "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(TNamedLock::take(c.folder, c.name, &error)) << c.name.toStdString();
    EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
  }
  EXPECT_FALSE(QFile::exists(folder + "elsewhere")) << "a link is not followed";
}
}  // namespace
