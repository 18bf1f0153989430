// Settings documents: the exact text a new configuration produces, round trips of every
// property, the document kinds the reader tells apart, the untitled document, legacy documents
// and bad input.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/version.h"
#include "settings/atomicfile.h"
#include "settings/serializable.h"
#include "settings/settings.h"
#include "testenv.h"

namespace {
using testenv::readFile;

using testenv::writeFile;

// Returns the TException message from loadFromFile, or an empty string when the load succeeds;
// exceptions of any other type propagate to the test.
QString loadError(TSettings& s, const QString& path) {
  try {
    s.loadFromFile(path);
  } catch (const TException& e) {
    return e.message();
  }
  return {};
}

// Every persisted property's value as text, in table order.
QStringList values(TSettings& s) {
  QStringList out;
  // Each entry reads "Name=text", so two objects compare as plain string lists, and a mismatch
  // shows which property differs.
  for (int i = 0; i < s.AllPropertyCount(); ++i)
    out << s.Property(i)->Name + "=" + s.PropertyText(*s.Property(i));
  return out;
}

// Legacy documents have a root element other than "settings"; each case appends its body and the
// closing tag to this header.
const char* const kLegacyHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<tolvane>\r\n";
}  // namespace

// A default-constructed TSettings must write exactly these bytes. Folder comes from HOME with a
// trailing slash and Command from InstallFolder, so the expected text is built at run time.
TEST(SettingsDocument, NewConfigurationWritesTheDocumentByteForByte) {
  TSettings s;
  const QString home = qEnvironmentVariable("HOME") + "/";
  // The header comment runs straight into the settings element with no line break, and empty
  // strings are written as self-closing elements such as "<Notes/>".
  const QByteArray expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!--Tolvane " +
      programVersionText().toUtf8() +
      " from https://www.carvoth.example-->"
      "<settings UseRTTI=\"True\">\r\n"
      "  <Version>0</Version>\r\n"
      "  <LogLevel>llNone</LogLevel>\r\n"
      "  <FileType>*.tvx</FileType>\r\n"
      "  <Folder>" +
      home.toUtf8() +
      "</Folder>\r\n"
      "  <CommandLine>%FILE%</CommandLine>\r\n"
      "  <SubFolders>True</SubFolders>\r\n"
      "  <DisableWatchWhileRunning>True</DisableWatchWhileRunning>\r\n"
      "  <NewWaitSeconds>20</NewWaitSeconds>\r\n"
      "  <Command>" +
      InstallFolder().toUtf8() +
      "echo.sh</Command>\r\n"
      "  <FileTypes>*.*</FileTypes>\r\n"
      "  <WatchNew>True</WatchNew>\r\n"
      "  <WatchModify>False</WatchModify>\r\n"
      "  <WatchDelete>False</WatchDelete>\r\n"
      "  <WatchAccess>False</WatchAccess>\r\n"
      "  <Exclusive>True</Exclusive>\r\n"
      "  <Minimized>False</Minimized>\r\n"
      "  <HowToRun>-1</HowToRun>\r\n"
      "  <LogFilename/>\r\n"
      "  <IgnoreFolders>True</IgnoreFolders>\r\n"
      "  <HandleExisting>False</HandleExisting>\r\n"
      "  <Polling>False</Polling>\r\n"
      "  <Notes/>\r\n"
      "  <NoFileCommand/>\r\n"
      "  <NoFileMinutes>0</NoFileMinutes>\r\n"
      "  <RecheckExclusiveEvery>60</RecheckExclusiveEvery>\r\n"
      "  <PollEverySeconds>60</PollEverySeconds>\r\n"
      "  <CommandTimeOut>60</CommandTimeOut>\r\n"
      "</settings>\r\n";
  const QString path = testenv::testFolder() + "new.tvx";
  s.saveToFile(path);
  EXPECT_EQ(readFile(path), expected);
  // Saving also makes the path the current file name.
  EXPECT_EQ(s.current_filename(), path);
  // A document written this way is detected as smOldXML: a settings root carrying UseRTTI, with no
  // signature comment.
  EXPECT_EQ(TSerializableObject::DetectSerializationMode(path), smOldXML);
}

// Each property is set to a non-default or edge value, so a property the writer or the reader
// drops shows up as a list difference.
TEST(SettingsDocument, EveryPropertyRoundTrips) {
  TSettings out;
  out.setVersion(7);
  out.setLogLevel(llWarn);
  out.setFileType("<kind & 'type'>");
  // Several lines joined by CR LF, a non-ASCII letter, double quotes and a URL with credentials
  // test escaping and line ends together.
  out.setFolder("/srv/in\r\n/srv/b\u00e4d \"quoted\"\r\nftp://user:pw@host/dir/");
  out.setCommandLine("-a \"%FILE%\" & <x>");
  out.setSubFolders(false);
  out.setDisableWatchWhileRunning(false);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int; this is the
  // smallest int.
  out.setNewWaitSeconds(-2147483647 - 1);
  out.setCommand("/opt/\u65e5\u672c/run.sh");
  out.setFileTypes("*.txt;*.xml");
  out.setWatchNew(false);
  out.setWatchModify(true);
  out.setWatchDelete(true);
  out.setWatchAccess(true);
  out.setExclusive(false);
  out.setMinimized(true);
  out.setHowToRun(2);
  out.setLogFilename("/var/log/t.log");
  out.setIgnoreFolders(false);
  out.setHandleExisting(true);
  out.setPolling(true);
  // Blank lines, leading spaces and the CDATA end marker "]]>" must come back exactly.
  out.setNotes("line one\r\n\r\n  indented ]]> & done\r\n");
  out.setNoFileCommand("/bin/true");
  out.setNoFileMinutes(720);
  out.setRecheckExclusiveEvery(2147483647);
  out.setPollEverySeconds(5);
  out.setCommandTimeOut(0);
  const QString path = testenv::testFolder() + "all.tvx";
  out.saveToFile(path);
  // The list is taken after saving, so it is the text that was actually written.
  const QStringList written = values(out);

  SetGlobalLogLevel(llInfo);
  TSettings in;
  in.loadFromFile(path);
  QStringList read = values(in);
  // Line ends come back as LF; the document itself carries CR LF.
  EXPECT_EQ(read, QStringList(written).replaceInStrings("\r\n", "\n"));
  EXPECT_EQ(in.current_filename(), path);
  // In the file itself, the non-ASCII letter is stored as UTF-8 bytes, double quotes become &quot;
  // and CR LF is kept.
  EXPECT_TRUE(
      readFile(path).contains("/srv/in\r\n/srv/b\xc3\xa4"
                              "d &quot;quoted&quot;\r\n"));
}

// Element names match case-insensitively, "true" in lower case is accepted, unknown elements are
// skipped, and properties missing from the file keep the object's current values.
TEST(SettingsDocument, ReaderMatchesNamesWithoutCaseIgnoresUnknownsAndKeepsAbsentValues) {
  TSettings s;
  s.setCommandTimeOut(30);
  s.setNotes("keep");
  const QString path = testenv::testFolder() + "partial.tvx";
  writeFile(path,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<settings UseRTTI=\"true\">\r\n"
            "  <watchnew>False</watchnew>\r\n  <NoSuchThing>x</NoSuchThing>\r\n  <Polling>true</Polling>\r\n"
            "</settings>\r\n");
  s.loadFromFile(path);
  EXPECT_FALSE(s.WatchNew());
  EXPECT_TRUE(s.Polling());
  EXPECT_EQ(s.CommandTimeOut(), 30);
  EXPECT_EQ(s.Notes(), "keep");
  s.saveToFile(path);
  // A skipped unknown element is not carried into the next save.
  EXPECT_FALSE(readFile(path).contains("NoSuchThing"));
}

TEST(SettingsDocument, BadDocumentsFailWithTheReadersMessage) {
  const QString folder = testenv::testFolder();
  TSettings good;
  good.setNotes("before");
  // documentBytes yields the document text without touching the disk; each bad case below changes
  // exactly one element of it.
  const QByteArray doc = good.documentBytes();
  QByteArray wordInNumber = doc;
  wordInNumber.replace("<NewWaitSeconds>20</NewWaitSeconds>", "<NewWaitSeconds>twenty</NewWaitSeconds>");
  QByteArray outOfRange = doc;
  // 2147483648 is one more than the largest int, so it is rejected like a word.
  outOfRange.replace("<NewWaitSeconds>20</NewWaitSeconds>", "<NewWaitSeconds>2147483648</NewWaitSeconds>");
  QByteArray badBool = doc;
  badBool.replace("<Minimized>False</Minimized>", "<Minimized>maybe</Minimized>");
  QByteArray badLevel = doc;
  badLevel.replace("<LogLevel>llNone</LogLevel>", "<LogLevel>llLoud</LogLevel>");
  QByteArray nonUtf8 = doc;
  // 0xFF never occurs in UTF-8, so the reader must report an XML error rather than store the
  // bytes.
  nonUtf8.replace("<Notes>before</Notes>", "<Notes>\xff\xfe</Notes>");
  QByteArray deep = "<?xml version=\"1.0\"?><settings UseRTTI=\"True\">";
  // 5000 nested elements that are never closed must end in an XML error, not in a crash or a
  // result.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  // In the messages, the number after the property name is its position in the property table:
  // NewWaitSeconds is 7th counting from Version at 0, Minimized is 15 and LogLevel is 1. For input
  // that is not XML, the message quotes the first character and its code, as in 'P' = 80.
  struct Case {
    const char* what;
    QByteArray bytes;
    QString message;  // empty: only the beginning is checked
    QString startsWith;
    bool foreign = false;  // no XML at all: first the line that says it is no settings document
  } cases[] = {
      {"word in a number",
       wordInNumber,
       "Cannot set property value for: NewWaitSeconds (7): 'twenty' is not a valid integer value",
       {}},
      {"number out of range",
       outOfRange,
       "Cannot set property value for: NewWaitSeconds (7): '2147483648' is not a valid integer value",
       {}},
      {"bad Boolean",
       badBool,
       "Cannot set property value for: Minimized (15): Invalid property element: maybe",
       {}},
      {"bad level",
       badLevel,
       "Cannot set property value for: LogLevel (1): Invalid property element: llLoud",
       {}},
      {"truncated", doc.left(doc.size() / 2), {}, "XML error at line "},
      {"non-UTF-8", nonUtf8, {}, "XML error at line "},
      {"deep nesting", deep, {}, "XML error at line "},
      {"not a document", "PK\x03\x04zip", "Not implemented: P = 80", {}, true},
      {"plain text", "hello world", "Not implemented: h = 104", {}, true},
      {"an ini file", "; a comment\n[section]\n", "Not implemented: ini file", {}, true},
      {"empty", "", "the file is empty", {}},
      {"binary stream of the oldest versions", "TPF0\x09TSettings", {}, "settings documents in the binary"},
      {"stream with a wrong signature",
       "<?xml version=\"1.0\"?>\r\n<!--signature=\"TSerializableObject-signature2\" version=\"4\" "
       "flags=\"\"-->"
       "<!--https://www.carvoth.example--><object/>",
       {},
       "bad signature found: "},
  };
  // Every case is loaded into a fresh object whose Notes is "before", so the object can be checked
  // for leftover changes afterwards.
  for (const auto& c : cases) {
    const QString path = folder + "bad.tvx";
    writeFile(path, c.bytes);
    TSettings s;
    s.setNotes("before");
    // Every error names the file, and tells a document read in full from one that was not.
    QString error;
    try {
      s.loadFromFile(path);
    } catch (const EDocumentInvalid& e) {
      error = e.message();
    }
    // Only input that is not XML at all gets this extra first line, before the common "Cannot load
    // settings" line.
    const QString firstLine = path + " is not a Tolvane settings document\n";
    EXPECT_EQ(error.startsWith(firstLine), c.foreign) << c.what << ": " << error.toStdString();
    if (c.foreign) error = error.mid(firstLine.size());
    // After the optional first line, every message names the file in quotes and then gives the
    // reader's own text.
    const QString named = "Cannot load settings from \"" + path + "\": ";
    ASSERT_TRUE(error.startsWith(named)) << c.what << ": " << error.toStdString();
    error = error.mid(named.size());
    if (!c.message.isEmpty()) {
      EXPECT_EQ(error.toStdString(), c.message.toStdString()) << c.what;
    } else {
      EXPECT_TRUE(error.startsWith(c.startsWith)) << c.what << ": " << error.toStdString();
    }
    // A failed load never sets the current file name. In the cases that replace one value, Notes
    // comes after the element that fails, so it is never reached.
    EXPECT_TRUE(s.current_filename().isEmpty()) << c.what;
    EXPECT_EQ(s.Notes(), "before") << c.what;
  }
  // The old binary format is refused with a message that names the file.
  writeFile(folder + "old.tvx", "TPF0\x09TSettings");
  TSettings s;
  EXPECT_TRUE(loadError(s, folder + "old.tvx").contains(folder + "old.tvx"));
  // Elements before a failing one keep their new values.
  QByteArray partial = doc;
  // FileType comes before the failing NewWaitSeconds, so its new value stays; the changed Command
  // comes after it, so Command keeps its default.
  partial.replace("<FileType>*.tvx</FileType>", "<FileType>changed</FileType>");
  partial.replace("<NewWaitSeconds>20</NewWaitSeconds>", "<NewWaitSeconds>x</NewWaitSeconds>");
  partial.replace("<Command>", "<Command>new");
  writeFile(folder + "partial.tvx", partial);
  TSettings p;
  EXPECT_FALSE(loadError(p, folder + "partial.tvx").isEmpty());
  EXPECT_EQ(p.FileType(), "changed");
  EXPECT_EQ(p.Command(), InstallFolder() + "echo.sh");
}

TEST(SettingsDocument, Utf16DocumentsLoadWithAndWithoutByteOrderMark) {
  TSettings source;
  // The last escape is a four-byte UTF-8 sequence, so the notes also hold a character that needs a
  // surrogate pair in UTF-16.
  source.setNotes(
      QString::fromUtf8("gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x9c\x93 \xf0\x9f\x93\x81"));
  QByteArray utf8 = source.documentBytes();
  // The declaration is changed to match the bytes that encode() produces.
  utf8.replace("encoding=\"utf-8\"", "encoding=\"utf-16\"");
  const QString text = QString::fromUtf8(utf8);
  // Each UTF-16 code unit of the text is split into its low and high byte and written in the
  // requested byte order, optionally after the matching byte order mark, FF FE or FE FF.
  const auto encode = [&](bool little, bool mark) {
    QByteArray out;
    if (mark) out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
      const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
      out.append(little ? lo : hi).append(little ? hi : lo);
    }
    return out;
  };
  const struct {
    const char* what;
    bool little, mark;
  } cases[] = {{.what = "LE with mark", .little = true, .mark = true},
               {.what = "BE with mark", .little = false, .mark = true},
               {.what = "LE without mark", .little = true, .mark = false},
               {.what = "BE without mark", .little = false, .mark = false}};
  for (const auto& c : cases) {
    const QByteArray bytes = encode(c.little, c.mark);
    // Detection has to see through UTF-16 even when there is no byte order mark.
    EXPECT_EQ(TSerializableObject::DetectSerializationMode(bytes), smOldXML) << c.what;
    const QString path = testenv::testFolder() + "utf16.tvx";
    writeFile(path, bytes);
    TSettings loaded;
    EXPECT_EQ(loadError(loaded, path), QString()) << c.what;
    EXPECT_EQ(loaded.Notes(), source.Notes()) << c.what;
  }
}

// A missing file read with loadExistingFile and a folder at the path are unreadable; a readable
// file with bad content is invalid. Both kinds of error name the path.
TEST(SettingsDocument, UnreadableDocumentsAreToldFromInvalidOnes) {
  const QString folder = testenv::testFolder();
  QDir().mkpath(folder + "a folder.tvx");
  writeFile(folder + "junk.tvx", "junk");
  const struct {
    QString path;
    bool existing;  // loadExistingFile instead of loadFromFile
    bool readable;
  } cases[] = {
      {.path = folder + "absent.tvx", .existing = true, .readable = false},
      {.path = folder + "a folder.tvx", .existing = false, .readable = false},
      {.path = folder + "junk.tvx", .existing = false, .readable = true},
  };
  for (const auto& c : cases) {
    TSettings s;
    try {
      c.existing ? s.loadExistingFile(c.path) : s.loadFromFile(c.path);
      ADD_FAILURE() << "no error for " << c.path.toStdString();
    } catch (const EDocumentUnreadable& e) {
      EXPECT_FALSE(c.readable) << c.path.toStdString();
      EXPECT_TRUE(e.message().contains(c.path)) << e.message().toStdString();
    } catch (const EDocumentInvalid& e) {
      EXPECT_TRUE(c.readable) << c.path.toStdString();
      EXPECT_TRUE(e.message().contains(c.path)) << e.message().toStdString();
    }
  }
  // Unlike loadFromFile, loadExistingFile does not create the missing document.
  EXPECT_FALSE(QFileInfo::exists(folder + "absent.tvx"));
}

TEST(SettingsDocument, BrokenUntitledDocumentIsKeptAsideAndTheDefaultsStay) {
  const QString untitled = userFolder() + "settings.tvx";
  const QString backup = userFolder() + "settings_Backup_";
  // Valid up to a bad value: the properties before it would be read.
  TSettings changed;
  changed.setFileType("changed");
  QByteArray broken = changed.documentBytes();
  // The bad value comes after FileType, so a partial read would have changed FileType; equality
  // with the defaults shows the whole object is reset.
  broken.replace("<NewWaitSeconds>20</NewWaitSeconds>", "<NewWaitSeconds>x</NewWaitSeconds>");
  TSettings fresh;
  const QStringList defaults = values(fresh);

  // Two rounds show the backup number goes up, from 1 to 2, and that the first backup is left in
  // place.
  for (int n = 1; n <= 2; ++n) {
    writeFile(untitled, broken);
    TSettings s;
    const QString warning = s.LoadUntitledOrDefaults();
    EXPECT_TRUE(warning.contains(untitled)) << warning.toStdString();
    EXPECT_TRUE(warning.contains(backup + QString::number(n) + ".tvx")) << warning.toStdString();
    EXPECT_EQ(readFile(backup + QString::number(n) + ".tvx"), broken);
    // The broken document is moved, not copied, so the next start does not fail again.
    EXPECT_FALSE(QFileInfo::exists(untitled));
    EXPECT_EQ(values(s), defaults);
    EXPECT_TRUE(s.current_filename().isEmpty());
  }
  EXPECT_EQ(readFile(backup + "1.tvx"), broken);

  // A document that cannot be read stays where it is.
  QDir().mkpath(untitled);
  TSettings s;
  const QString warning = s.LoadUntitledOrDefaults();
  EXPECT_TRUE(warning.contains(untitled)) << warning.toStdString();
  EXPECT_TRUE(QFileInfo(untitled).isDir());
  EXPECT_FALSE(QFileInfo::exists(backup + "3.tvx"));
  EXPECT_EQ(values(s), defaults);

  // A good document loads as LoadUntitled does.
  QDir().rmdir(untitled);
  // Loading the untitled document leaves the current file name empty, just as a successful
  // LoadUntitled does.
  changed.saveToFile(untitled);
  TSettings good;
  EXPECT_EQ(good.LoadUntitledOrDefaults(), QString());
  EXPECT_EQ(good.FileType(), "changed");
  EXPECT_TRUE(good.current_filename().isEmpty());
}

TEST(SettingsDocument, HugeDocumentIsRefusedWithoutChangingTheObject) {
  const QString path = testenv::testFolder() + "huge.tvx";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The Notes value is 50 MiB of 'x', and the load must be refused before any property changes.
    f.write("<?xml version=\"1.0\"?><settings UseRTTI=\"True\"><Notes>");
    const QByteArray chunk(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) f.write(chunk);
    f.write("</Notes></settings>");
  }
  TSettings s;
  s.setNotes("kept");
  EXPECT_TRUE(loadError(s, path).startsWith("File too large: "));
  EXPECT_EQ(s.Notes(), "kept");
}

TEST(SettingsDocument, UntitledDocumentIsCreatedOnceAndNeverTakenFromTheCurrentFolder) {
  const QString untitled = userFolder() + "settings.tvx";
  {
    TSettings s;
    // LoadUntitled writes the defaults to the user folder when no document is there, and does not
    // make that file current.
    s.LoadUntitled();
    EXPECT_TRUE(s.current_filename().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(untitled));
    EXPECT_EQ(readFile(untitled), s.documentBytes());
    s.setNotes("changed");
    // An empty name saves to the untitled document and makes it the current file.
    s.saveToFile(QString());
    EXPECT_EQ(s.current_filename(), untitled);
  }
  TSettings again;
  again.LoadUntitled();
  EXPECT_EQ(again.Notes(), "changed");

  // A settings document in the current folder (where the program was started: a drop folder,
  // say) and none in the user folder: the defaults are created anew, nothing is taken from it.
  QFile::remove(untitled);
  const QString cwd = testenv::testFolder() + "cwd/";
  QDir().mkpath(cwd);
  // Makes the current folder hold a settings.tvx of its own, which LoadUntitled must not use.
  QDir::setCurrent(cwd);
  TSettings local;
  local.setNotes("from the current folder");
  local.saveToFile(cwd + "settings.tvx");
  TSettings loaded;
  loaded.LoadUntitled();
  EXPECT_EQ(loaded.Notes(), TSettings().Notes());
  EXPECT_EQ(readFile(untitled), TSettings().documentBytes());
  EXPECT_TRUE(QFileInfo::exists(cwd + "settings.tvx"));
}

TEST(SettingsDocument, ConfigurationIsReadOnlyFromFilesNoOtherAccountCanChange) {
  // chown to another account needs root, so the test skips for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account";
  TSettings changed;
  changed.setNotes("read");
  const QString untitled = userFolder() + "settings.tvx";
  const QString service = testenv::testFolder() + "service.tvx";
  const QString named = testenv::testFolder() + "named.tvx";
  const QString elsewhere = testenv::testFolder() + "elsewhere/settings.tvx";
  QDir().mkpath(testenv::testFolder() + "elsewhere");
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool linked;         // the name is a link (in this account's folder) to the file
    bool configuration;  // read as configuration (the defaults, the service's document)
  } cases[] = {
      {.what = "this account's, 0644",
       .owner = 0,
       .group = 0,
       .mode = 0644,
       .linked = false,
       .configuration = true},
      {.what = "another account's",
       .owner = 65534,
       .group = 65534,
       .mode = 0644,
       .linked = false,
       .configuration = false},
      {.what = "writable by every account",
       .owner = 0,
       .group = 0,
       .mode = 0666,
       .linked = false,
       .configuration = false},
      {.what = "writable by another group",
       .owner = 0,
       .group = 65534,
       .mode = 0664,
       .linked = false,
       .configuration = false},
      {.what = "this account's, reached through its own link",
       .owner = 0,
       .group = 0,
       .mode = 0644,
       .linked = true,
       .configuration = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& file : {untitled, service, named, elsewhere}) QFile::remove(file);
    // In the linked case the real file lives elsewhere, and the untitled name is a symbolic link
    // to it.
    const QString target = c.linked ? elsewhere : untitled;
    changed.saveToFile(target);
    if (c.linked) {
      ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), untitled.toUtf8().constData()), 0);
    }
    // Copies are made for the service and named paths, and then all three files get the case's
    // owner, group and mode.
    ASSERT_TRUE(QFile::copy(target, service) && QFile::copy(target, named));
    for (const QString& file : {target, service, named}) {
      ASSERT_EQ(::chown(file.toUtf8().constData(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(file.toUtf8().constData(), c.mode), 0);
    }
    // Returns Notes on success or the EDocumentUnreadable message otherwise, so both outcomes are
    // checked as strings.
    const auto read = [](const std::function<void(TSettings&)>& load) {
      TSettings s;
      try {
        load(s);
        return s.Notes();
      } catch (const EDocumentUnreadable& e) {
        return e.message();
      }
    };
    const QString asDefaults = read([](TSettings& s) { s.LoadUntitled(); });
    const QString asService = read([&](TSettings& s) { s.loadConfiguration(service); });
    // Configuration is read only from files owned by this account that no other account or group
    // can write. Otherwise the error names the file and this rule.
    if (c.configuration) {
      EXPECT_EQ(asDefaults, "read");
      EXPECT_EQ(asService, "read");
    } else {
      EXPECT_TRUE(asDefaults.contains(target) && asDefaults.contains("configuration is only read from"))
          << asDefaults.toStdString();
      EXPECT_TRUE(asService.contains(service) && asService.contains("configuration is only read from"))
          << asService.toStdString();
    }
    // A document the user names is no configuration: it is read from a folder of this account.
    EXPECT_EQ(read([&](TSettings& s) { s.loadFromFile(named); }), "read");
  }
}

TEST(SettingsDocument, OnlyTheNewestBackupsOfABrokenDefaultsDocumentAreKept) {
  const QString untitled = userFolder() + "settings.tvx";
  const QString backup = userFolder() + "settings_Backup_";
  // With backup 7 already present, the next backup made is 8.
  writeFile(backup + "7.tvx", "an old backup");  // numbering goes on after the highest
  // Over kKeptBackups + 3 rounds, backups 8 to kKeptBackups + 10 are written. Only 11 to
  // kKeptBackups + 10 may remain, so the old 7 and the first three new ones are removed.
  for (int start = 1; start <= kKeptBackups + 3; ++start) {
    writeFile(untitled, "broken at start " + QByteArray::number(start));
    TSettings s;
    EXPECT_TRUE(s.LoadUntitledOrDefaults().contains(backup + QString::number(7 + start) + ".tvx"));
  }
  QStringList kept = QDir(userFolder()).entryList({"settings_Backup_*.tvx"}, QDir::Files, QDir::Name);
  // Both lists are sorted the same way, because lexical order puts numbers with different digit
  // counts out of numeric order.
  kept.sort();
  QStringList newest;
  for (int n = 7 + 3 + 1; n <= 7 + kKeptBackups + 3; ++n) newest << QString("settings_Backup_%1.tvx").arg(n);
  newest.sort();
  EXPECT_EQ(kept, newest);
  // The highest number holds the latest broken document.
  EXPECT_EQ(readFile(backup + QString::number(7 + kKeptBackups + 3) + ".tvx"),
            "broken at start " + QByteArray::number(kKeptBackups + 3));
}

TEST(SettingsDocument, MissingDocumentsAreCreatedWithTheirFolders) {
  TSettings s;
  s.setNotes("fresh");
  // A missing document is created from the current values, in the current folder, and the current
  // file name keeps the relative form it was given.
  s.loadFromFile("relative.tvx");
  EXPECT_EQ(s.current_filename(), "relative.tvx");
  EXPECT_TRUE(QFileInfo::exists(QDir::current().absoluteFilePath("relative.tvx")));
  const QString nested = testenv::testFolder() + "a/b/c/doc.tvx";
  // Missing parent folders are created on save.
  s.saveToFile(nested);
  TSettings back;
  back.loadFromFile(nested);
  EXPECT_EQ(back.Notes(), "fresh");
  // A location that cannot be written: the error propagates and the current name stays.
  const QString blocked = testenv::testFolder() + "a/b/c/doc.tvx/x.tvx";  // a path through a file
  EXPECT_THROW(back.saveToFile(blocked), TException);
  EXPECT_EQ(back.current_filename(), nested);
}

// In legacy documents, %FILELIST% in any letter case becomes %FILE% with HowToRun 2. A lone
// %Files% becomes %FILE% with HowToRun 1. Otherwise HowToRun is 0, and an explicit HowToRun is
// kept with the command line left unchanged.
TEST(SettingsDocument, LegacyDocumentsConvert) {
  struct Case {
    const char* what;
    QByteArray body;
    QString commandLine;
    int howToRun;
  } cases[] = {
      {"list file placeholder in mixed case", "<CommandLine>/q %FileList% /x</CommandLine>", "/q %FILE% /x",
       2},
      {"both placeholders", "<CommandLine>%FILELIST% %files%</CommandLine>", "%FILE% %files%", 2},
      {"list of files", "<CommandLine>%Files%</CommandLine>", "%FILE%", 1},
      {"single file", "<CommandLine>\"%FILE%\"</CommandLine>", "\"%FILE%\"", 0},
      {"run mode kept", "<CommandLine>%FILELIST%</CommandLine><HowToRun>1</HowToRun>", "%FILELIST%", 1},
      {"no command line", "", "%FILE%", 0},
  };
  const QString path = testenv::testFolder() + "legacy.tvx";
  for (const auto& c : cases) {
    writeFile(path, kLegacyHeader + c.body + "</tolvane>\r\n");
    TSettings s;
    s.loadFromFile(path);
    EXPECT_EQ(s.CommandLine(), c.commandLine) << c.what;
    EXPECT_EQ(s.HowToRun(), c.howToRun) << c.what;
  }

  // Legacy reading skips values it cannot use. The empty COMMAND keeps the default, "no" leaves
  // WatchNew True, "x" leaves NewWaitSeconds at 20, and Notes and Polling are not read at all, so
  // no error is raised.
  writeFile(path,
            QByteArray(kLegacyHeader) +
                "<version>3</version><Folder>/data/in</Folder><COMMAND></COMMAND><watchNew>no</watchNew>"
                "<watchModify>1</watchModify><watchDelete>TRUE</watchDelete><Subfolders>0</Subfolders>"
                "<NewWaitSeconds>x</NewWaitSeconds><pollEverySeconds>15</pollEverySeconds>"
                "<Notes>not read</Notes><Polling>True</Polling></tolvane>\r\n");
  TSettings s;
  s.setNotes("keep");
  s.setCommandTimeOut(5);
  s.loadFromFile(path);
  EXPECT_EQ(s.Version(), 3);
  EXPECT_EQ(s.Folder(), "/data/in");
  EXPECT_EQ(s.Command(), InstallFolder() + "echo.sh");
  EXPECT_TRUE(s.WatchNew());
  EXPECT_TRUE(s.WatchModify());
  EXPECT_TRUE(s.WatchDelete());
  EXPECT_FALSE(s.SubFolders());
  EXPECT_EQ(s.NewWaitSeconds(), 20);
  EXPECT_EQ(s.PollEverySeconds(), 15);
  EXPECT_EQ(s.Notes(), "keep");
  EXPECT_FALSE(s.Polling());
  EXPECT_EQ(s.CommandTimeOut(), 5);
  EXPECT_EQ(s.FileType(), "*.tvx");

  // Saving converts it to the current format with the derived run mode.
  s.saveToFile(path);
  EXPECT_TRUE(readFile(path).contains("UseRTTI=\"True\""));
  TSettings back;
  back.loadFromFile(path);
  EXPECT_EQ(back.HowToRun(), 0);
  EXPECT_EQ(back.Folder(), "/data/in");

  // str maps an index to a fixed string and throws for an index outside its table.
  EXPECT_EQ(s.str(0), "SOFTWARE\\Carvoth\\Tolvane");
  EXPECT_EQ(s.str(17), "Language");
  EXPECT_THROW(s.str(99), TException);
}

// A four-byte binary header, a leading ';', a UTF-8 byte order mark and the signature comment each
// choose a mode. A settings root without UseRTTI, or one pushed back by a 200-character comment,
// is smUnknownXML.
TEST(SettingsDocument, ModeDetectionLooksAtTheFirstBytes) {
  const struct {
    QByteArray head;
    TSerializationMode mode;
  } cases[] = {
      {QByteArray("\x02\x00\x00\x00", 4), smBinary},
      {"; ini", smIni},
      {"\xEF\xBB\xBF<?xml?><settings UseRTTI=\"True\"/>", smOldXML},
      {"<?xml?><!--signature=\"TSerializableObject-signature\"-->", smXML},
      {"<?xml?><settings/>", smUnknownXML},
      {"<?xml version=\"1.0\"?><!--" + QByteArray(200, 'x') + "--><settings UseRTTI=\"True\"/>",
       smUnknownXML},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TSerializableObject::DetectSerializationMode(c.head), c.mode) << c.head.data();
}
