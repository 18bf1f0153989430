// The last-access switch on mount tables: the status of the mounts that hold the folders, and the
// commands that switch it.
#include <gtest/gtest.h>

#include <QDir>

#include "service/lastaccess.h"
#include "testenv.h"

// Only the parsed table is used, so the result does not depend on the machine's real mounts and
// nothing is remounted.
TEST(LastAccess, StatusFollowsTheMountsHoldingTheFolders) {
  // Mount points that exist here: the test's own folders stand in for them.
  const QString base = testenv::testFolder();
  for (const char* sub : {"strict/inner", "relat", "no"}) QDir().mkpath(base + sub);
  // The lines follow the /proc/self/mountinfo layout, with the mount point fifth and its options
  // sixth: "strict" has neither relatime nor noatime, "relat" has relatime and "no" has noatime.
  const QByteArray table = "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n" +
                           ("2 1 0:2 / " + base.toUtf8() + "strict rw - tmpfs a rw\n") +
                           ("3 1 0:3 / " + base.toUtf8() + "relat rw,relatime - tmpfs b rw\n") +
                           ("4 1 0:4 / " + base.toUtf8() + "no rw,noatime - tmpfs c rw\n");
  const TMountTable mounts = TMountTable::parse(table);
  const struct {
    QStringList Folders;
    quint32 Status;
  } cases[] = {
      {{base + "strict"}, LastAccess::kEnabled},
      {{base + "strict/inner/"}, LastAccess::kEnabled},
      {{base + "strict", base + "relat"}, LastAccess::kDisabled},
      {{base + "no"}, LastAccess::kDisabled},
      {{base + "strictly-not-there"}, 0u},
      {{"ftp://host/x"}, 0u},
      {{"ftp://host/x", base + "strict"}, LastAccess::kEnabled},
  };
  // Mixed folders give kDisabled as soon as one of their mounts is not strict. A folder that was
  // never created, or one that is not a local path, gives 0 and is ignored beside a local folder,
  // as the last case shows.
  for (const auto& c : cases)
    EXPECT_EQ(LastAccess::statusOf(mounts, c.Folders), c.Status) << c.Folders.join(',').toStdString();
  // The inner folder and "strict" share one mount point, which is listed once, in order of first
  // appearance.
  EXPECT_EQ(LastAccess::mountPointsOf(mounts, {base + "strict/inner", base + "strict", base + "relat"}),
            (QStringList{base + "strict", base + "relat"}));
}

TEST(LastAccess, SwitchingRemountsEachMountOnceThroughPkexecUnlessAdmin) {
  // The last argument says whether the caller is already admin; without it each command runs
  // through pkexec. The "--" keeps a mount point such as "/mnt/x y" a single argument.
  const auto asUser = LastAccess::enableCommands(true, {"/data", "/mnt/x y"}, false);
  ASSERT_EQ(asUser.size(), 2);
  EXPECT_EQ(asUser[0].first(), "pkexec");
  EXPECT_TRUE(asUser[0][1].endsWith("/mount"));
  EXPECT_EQ(asUser[0].mid(2), (QStringList{"-o", "remount,strictatime", "--", "/data"}));
  EXPECT_EQ(asUser[1].last(), "/mnt/x y");
  // Switching off remounts with relatime; switching on uses strictatime.
  const auto asAdmin = LastAccess::enableCommands(false, {"/data"}, true);
  ASSERT_EQ(asAdmin.size(), 1);
  EXPECT_TRUE(asAdmin[0][0].endsWith("/mount"));
  EXPECT_EQ(asAdmin[0].mid(1), (QStringList{"-o", "remount,relatime", "--", "/data"}));
}

TEST(LastAccess, ActionAndQuestionLogic) {
  const QString folder = testenv::testFolder();
  // The expectations are derived from the test folder's real status, so the test holds on either
  // kind of mount.
  const bool enabled = LastAccessUpdatesEnabled({folder});
  const TLastAccessActionState state = lastAccessActionUpdate({folder});
  EXPECT_EQ(state.Checked, enabled);
  EXPECT_EQ(state.Caption, enabled ? "File last access enabled" : "File last access disabled");

  // Executing switches to the opposite of the check mark; a refused question changes nothing.
  std::vector<bool> switched;
  int asked = 0;
  auto record = [&](bool on) { switched.push_back(on); };
  const bool started = lastAccessActionExecute(
      true, {folder},
      [&](const TLastAccessQuestion& q) {
        ++asked;
        EXPECT_EQ(q.Title, "Administrator access required!");
        return false;
      },
      record);
  // An admin switches without being asked; anyone else is asked once, and a refusal leaves the
  // recorder untouched.
  if (LastAccess::IsSystemAdmin()) {
    EXPECT_TRUE(started);
    EXPECT_EQ(switched, std::vector<bool>{false});
    EXPECT_EQ(asked, 0);
  } else {
    EXPECT_FALSE(started);
    EXPECT_TRUE(switched.empty());
    EXPECT_EQ(asked, 1);
  }

  // The start-up question: only when accesses are watched, not recorded and the window shows.
  for (bool watch : {false, true})
    for (bool shown : {false, true}) {
      int questions = 0, executed = 0;
      CheckLastAccessFeature(
          watch, shown, {folder},
          [&](const TLastAccessQuestion& q) {
            ++questions;
            EXPECT_EQ(q.Title, "Enable last access update?");
            EXPECT_EQ(q.Footer, "The change lasts until the next boot.");
            return true;
          },
          [&] { ++executed; });
      // For example, with watch and shown true on an already enabled folder, 0 is expected;
      // otherwise the accepted question executes exactly once.
      const int expected = watch && shown && !enabled ? 1 : 0;
      EXPECT_EQ(questions, expected);
      EXPECT_EQ(executed, expected);
    }
}
