// The last-access switch on a real mount: a tmpfs this test mounts itself (skipped where the
// machine does not let it mount one). System mounts are never remounted.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <sys/mount.h>
#include <unistd.h>

#include "service/lastaccess.h"
#include "testenv.h"

TEST(LastAccessMount, RemountingATmpfsSwitchesItsStatus) {
  if (!LastAccess::IsSystemAdmin()) GTEST_SKIP() << "mounting needs root";
  const QString point = testenv::testFolder() + "mnt";
  QDir().mkpath(point + "/");
  if (::mount("none", point.toUtf8().constData(), "tmpfs", MS_RELATIME, "size=1m") != 0)
    GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
  QDir().mkpath(point + "/watched");
  const QStringList folders{point + "/watched"};
  EXPECT_EQ(LastAccess::GetStatus(folders), LastAccess::kDisabled);
  EXPECT_FALSE(LastAccessUpdatesEnabled(folders));

  LastAccess::Enable(true, folders);  // does not wait, as the action does not
  EXPECT_TRUE(testenv::waitFor([&] { return LastAccessUpdatesEnabled(folders); }, 10000));
  EXPECT_EQ(lastAccessActionUpdate(folders).Caption, "File last access enabled");

  LastAccess::Enable(false, folders);
  EXPECT_TRUE(testenv::waitFor([&] { return !LastAccessUpdatesEnabled(folders); }, 10000));
  EXPECT_EQ(::umount2(point.toUtf8().constData(), MNT_DETACH), 0);
}
