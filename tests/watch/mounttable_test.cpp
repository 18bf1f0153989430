// The mount table: mountinfo lines with escapes and optional fields, which mount holds a path,
// pseudo file systems by device and whether a file system records every access.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "watch/mounttable.h"

namespace {
const QByteArray kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "40 22 0:40 / /data rw shared:7 - ext4 /dev/sdb1 rw\n"
    "41 40 0:41 / /data/fast rw,noatime master:3 - xfs /dev/sdc1 rw\n"
    "42 22 0:42 / /mnt/with\\040blank rw - tmpfs none rw\n"
    "43 40 0:43 / /data rw,relatime - tmpfs over rw\n"  // mounted over /data later
    "44 40 0:44 / /data/in/sys rw - sysfs sysfs rw\n"
    "bad line\n";
}  // namespace

TEST(MountTable, LinesAreReadWithEscapesAndOptionalFields) {
  const TMountTable table = TMountTable::parse(kMountInfo);
  const auto& m = table.mounts();
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0].Point, "/");
  EXPECT_EQ(m[0].Options, (QByteArrayList{"rw", "relatime"}));
  EXPECT_EQ(m[0].Type, "ext4");
  EXPECT_EQ(m[0].Device, makedev(8, 1));
  EXPECT_EQ(m[3].Options, (QByteArrayList{"rw", "noatime"}));
  EXPECT_EQ(m[4].Point, "/mnt/with blank");
  EXPECT_TRUE(TMountTable::recordsEveryAccess(m[2]));
  EXPECT_FALSE(TMountTable::recordsEveryAccess(m[0]));
  EXPECT_FALSE(TMountTable::recordsEveryAccess(m[3]));
}

TEST(MountTable, HolderOfAPathAndPseudoFileSystems) {
  const TMountTable table = TMountTable::parse(kMountInfo);
  const struct {
    const char* path;
    const char* holder;
  } cases[] = {{"/", "/"},
               {"/home/u", "/"},
               {"/data", "/data"},
               {"/data/x", "/data"},
               {"/data/fast/y", "/data/fast"},
               {"/database", "/"}};
  for (const auto& c : cases) {
    const TMount* m = table.mountOf(c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->Point, c.holder) << c.path;
  }
  // The last of two mounts on one point covers the first.
  EXPECT_EQ(table.mountOf("/data/x")->Type, "tmpfs");
  EXPECT_TRUE(table.isPseudoDevice(makedev(0, 21)));
  EXPECT_FALSE(table.isPseudoDevice(makedev(8, 1)));
}
