#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/runmode.h"
#include "base/urlmask.h"
#include "base/version.h"
#include "testenv.h"

namespace {
QString env(const char* n) { return qEnvironmentVariable(n); }
}  // namespace

TEST(AppIdentity, ExecutableNamesMapToTheirIdentity) {
  struct Case {
    const char* path;
    TCarvothApplication expected;
  } cases[] = {
      {"/opt/tolvane/tolvane", cvaTolvane},
      {"/opt/tolvane/tolvane64", cvaTolvane},
      {"/opt/tolvane/Tolvane32.exe", cvaTolvane},
      {"/x/TOLVANE", cvaTolvane},
  };
  for (const auto& c : cases)
    EXPECT_EQ(applicationIdentityFromPath(QString::fromLatin1(c.path)), c.expected) << c.path;
  EXPECT_THROW(applicationIdentityFromPath(QStringLiteral("/usr/bin/other")), TException);
  EXPECT_EQ(applicationIdentityName(cvaTolvane), QStringLiteral("cvaTolvane"));
  EXPECT_EQ(int(cvaCurrent), 0);
  EXPECT_EQ(int(cvaTolvane), 8);
}

TEST(AppIdentity, NameProvidersFollowTheRunningExecutable) {
  EXPECT_EQ(CompanyNameProvider(), QStringLiteral("Carvoth"));
  EXPECT_EQ(ApplicationNameProvider(), QStringLiteral("Tolvane"));
  EXPECT_EQ(ServiceLogName(), QStringLiteral("Carvoth service"));
}

TEST(AppFolders, InstallFolderDropsATrailingX64Folder) {
  const QString saved = ModuleFileName();
  setModuleFileNameForTesting(QStringLiteral("/opt/tools/X64/tolvane"));
  EXPECT_EQ(InstallFolder(), QStringLiteral("/opt/tools/"));
  setModuleFileNameForTesting(QStringLiteral("/opt/tools/bin/tolvane"));
  EXPECT_EQ(InstallFolder(), QStringLiteral("/opt/tools/bin/"));
  setModuleFileNameForTesting(saved);
  EXPECT_EQ(InstallFolder(), testenv::stageFolder());
}

TEST(AppFolders, FirstUserFolderCallCreatesItAndMakesItCurrent) {
  const QString expected = env("HOME") + QStringLiteral("/Documents/Carvoth/Tolvane/");
  ASSERT_FALSE(QFileInfo::exists(expected));
  EXPECT_EQ(userFolder(), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir());
  EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), expected);
  // A second call neither creates nor changes folder.
  QDir::setCurrent(testenv::testFolder());
  EXPECT_EQ(userFolder(), expected);
  EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), testenv::testFolder());
  EXPECT_EQ(UserLanguageFolder(), expected + QStringLiteral("Languages/"));
}

TEST(AppFolders, DocumentsFolderComesFromTheUserDirsFile) {
  QDir().mkpath(env("XDG_CONFIG_HOME"));
  QFile f(env("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  f.close();
  EXPECT_EQ(myDocuments(), env("HOME") + QStringLiteral("/Dokumente/"));
}

TEST(AppFolders, LocalApplicationDataFollowsTheVariablesInOrder) {
  const QString root = testenv::testFolder();
  EXPECT_EQ(AppDataFolder(), env("XDG_DATA_HOME") + QStringLiteral("/Carvoth/Tolvane/"));
  qputenv("APPDATA", (root + "appdata").toUtf8());
  EXPECT_EQ(userDataFolder(), root + QStringLiteral("appdata/Carvoth/Tolvane/"));
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("appdata/Carvoth/Tolvane")).isDir());
  EXPECT_EQ(AppDataFolder(), root + QStringLiteral("appdata/Carvoth/Tolvane/"));
  qputenv("LOCALAPPDATA", (root + "local").toUtf8());
  EXPECT_EQ(AppDataFolder(), root + QStringLiteral("local/Carvoth/Tolvane/"));
  qunsetenv("LOCALAPPDATA");
  qunsetenv("APPDATA");
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(AppDataFolder(), env("HOME") + QStringLiteral("/.local/share/Carvoth/Tolvane/"));
  qunsetenv("HOME");
  try {
    AppDataFolder();
    FAIL() << "expected an error";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Neither LOCALAPPDATA nor APPDATA environment variables are set."));
  }
  try {
    resetFolderCachesForTesting();
    userFolder();
    FAIL() << "expected an error";
  } catch (const TException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("'My Documents' folder does not exist - nowhere to copy settings"));
  }
}

TEST(AppFolders, PublicAndTemporaryFolders) {
  EXPECT_EQ(PublicDocumentsFolder(), env("PUBLIC") + QStringLiteral("/Documents/"));
  qunsetenv("PUBLIC");
  qputenv("ALLUSERSPROFILE", "/srv/all");
  EXPECT_EQ(PublicDocumentsFolder(), QStringLiteral("/srv/all/Documents/"));
  qunsetenv("ALLUSERSPROFILE");
  EXPECT_EQ(PublicDocumentsFolder(), QStringLiteral("/var/lib/tolvane/"));

  EXPECT_EQ(TempFolder(), env("TEMP") + QLatin1Char('/'));
  qunsetenv("TEMP");
  qunsetenv("TMPDIR");
  const QString tmp = TempFolder();
  EXPECT_EQ(tmp, QStringLiteral("/tmp/tolvane-%1/").arg(::getuid()));
  EXPECT_EQ(QFileInfo(tmp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST(AppFolders, ForceFolderThroughAFileReportsTheFailure) {
  QFile f(testenv::testFolder() + QStringLiteral("plain"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  QStringList reported;
  setFolderErrorReporter([&](const QString& text, const std::exception*) { reported << text; });
  const QString target = testenv::testFolder() + QStringLiteral("plain/sub/");
  forceFolder(target);
  setFolderErrorReporter(nullptr);
  EXPECT_EQ(reported, QStringList{QStringLiteral("cannot force directories for ") + target});
}

TEST(RunMode, ServiceSwitchNeedsASwitchCharacter) {
  struct Case {
    QStringList args;
    bool service;
  } cases[] = {
      {{"/svc"}, true}, {{"-svc"}, true},   {{"/SVC"}, true}, {{"x", "-Svc"}, true},
      {{"svc"}, false}, {{"/svcx"}, false}, {{}, false},      {{"+svc"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServiceMode(c.args), c.service) << c.args.join(' ').toStdString();
}

TEST(RunMode, OneSwitchTestForEverySwitch) {
  const struct {
    QString param;
    bool isDebug, beginsWithG;
    std::optional<QString> port;
  } cases[] = {
      {.param = "/debug", .isDebug = true, .beginsWithG = false, .port = std::nullopt},
      {.param = "-DEBUG", .isDebug = true, .beginsWithG = false, .port = std::nullopt},
      {.param = "debug", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "/debugx", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "+debug", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "/", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "-go", .isDebug = false, .beginsWithG = true, .port = std::nullopt},
      {.param = "/G", .isDebug = false, .beginsWithG = true, .port = std::nullopt},
      {.param = "/PORT=16000", .isDebug = false, .beginsWithG = false, .port = "16000"},
      {.param = "-port=", .isDebug = false, .beginsWithG = false, .port = ""},
      {.param = "/port", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "/ports=1", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
      {.param = "port=1", .isDebug = false, .beginsWithG = false, .port = std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSwitch(c.param, u"debug"), c.isDebug) << c.param.toStdString();
    EXPECT_EQ(beginsWithSwitch(c.param, u"G"), c.beginsWithG) << c.param.toStdString();
    EXPECT_EQ(switchValue(c.param, u"port"), c.port) << c.param.toStdString();
  }
}

TEST(Version, TextDropsZeroReleaseAndShowsAllFourWithABuild) {
  EXPECT_EQ(versionTextOf(4, 5, 0, 0), QStringLiteral("4.5"));
  EXPECT_EQ(versionTextOf(4, 5, 2, 0), QStringLiteral("4.5.2"));
  EXPECT_EQ(versionTextOf(4, 5, 0, 7), QStringLiteral("4.5.0.7"));
  EXPECT_EQ(programVersionText(), QStringLiteral("1.0"));
}

TEST(FileName, IsShownAsOneReadableLine) {
  // Invalid bytes and control characters are escaped, a real backslash doubled, so one name is
  // always one line and an escape never looks like a name.
  const struct {
    QByteArray name;
    QString shown;
  } cases[] = {
      {QByteArray("a\xff"
                  "b"),
       QStringLiteral("a\\xffb")},
      {QByteArray("caf\xc3\xa9"), QStringLiteral("caf\u00e9")},
      {QByteArray("\xc3"), QStringLiteral("\\xc3")},
      {QByteArray("two\nlines\r.txt"), QStringLiteral("two\\x0alines\\x0d.txt")},
      {QByteArray("tab\there\x1b[31m\x7f"), QStringLiteral("tab\\x09here\\x1b[31m\\x7f")},
      {QByteArray("c1\xc2\x9b"), QStringLiteral("c1\\xc2\\x9b")},
      {QByteArray("back\\xff"), QStringLiteral("back\\\\xff")},
      {QByteArray("plain name.txt"), QStringLiteral("plain name.txt")},
  };
  for (const auto& c : cases) EXPECT_EQ(displayName(c.name), c.shown) << c.name.toStdString();
}

TEST(UrlMask, PasswordsAreMaskedInEveryUrlOfAText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ftp://user:secret@host/in/", "ftp://user:***@host/in/"},
      {"ftps://u:p%40ss@127.0.0.1:2121", "ftps://u:***@127.0.0.1:2121"},
      {"ftp://u:p@ss@host/x", "ftp://u:***@host/x"},
      {"ftp://user@host/", "ftp://user@host/"},
      {"ftp://host/a:b@c", "ftp://host/a:b@c"},
      {"ftp://host:21/path@x", "ftp://host:21/path@x"},
      {"/home/u/folder", "/home/u/folder"},
      {"Folder = /data\r\nftp://a:b@h/\r\nftps://c:d@h2/x",
       "Folder = /data\r\nftp://a:***@h/\r\nftps://c:***@h2/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(maskUrlPasswords(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
