// Composition of command runs: word splitting, one-pass expansion, run modes, the child's file
// variables, batches split at the exec limits, and the list file.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <set>

#include "base/exception.h"
#include "engine/commandcomposer.h"
#include "testenv.h"

// Lets gtest print QString values as text when an expectation on them fails, instead of as raw
// bytes.
static void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {
// Shared environment for every test. FILE stands for the values a previous composition left, and
// these are used when no file is given. PCT holds placeholder text, to check that a value put in
// is not expanded again.
const TEnvironment kEnv(QByteArrayList{"HOME=/home/u", "LANG=C.UTF-8", "FILE=/old/last.txt", "PCT=%FILE%"});

// Returns the whole argv, with the command at index 0; the tests drop it with mid(1) when they
// compare only the parameters.
QByteArrayList args(const TComposedRun& run) { return run.Command.Arguments; }

// Collects the entries that begin with the given bytes. The tests use it to count FILE= entries,
// so that a second FILE= beside the one from kEnv would show up.
QByteArrayList startingWith(const QByteArrayList& list, const QByteArray& start) {
  QByteArrayList out;
  for (const QByteArray& s : list)
    if (s.startsWith(start)) out << s;
  return out;
}

QByteArray envValue(const TComposedRun& run, const QByteArray& name) {
  QByteArray v;
  // If the name is absent, v stays empty, so a missing variable and an empty one read alike here.
  TEnvironment(run.Command.Environment).lookup(name, &v);
  return v;
}

TCompositionInput input(const QString& commandLine, int howToRun) {
  TCompositionInput in;
  // The command is fixed, so argv[0] in every expectation is "/opt/cmd" unless a test overrides
  // Command.
  in.Command = QStringLiteral("/opt/cmd");
  in.CommandLine = commandLine;
  in.HowToRun = howToRun;
  return in;
}

// Bytes an exec needs for this run: every string with its zero and its pointer.
qsizetype execCost(const TComposedRun& run) {
  qsizetype total = 0;
  // Each string costs its length, one zero byte and an 8-byte pointer. For example "/opt/cmd"
  // costs 8 + 1 + 8 = 17 bytes.
  for (const QByteArray& s : run.Command.Arguments) total += s.size() + 1 + 8;
  for (const QByteArray& s : run.Command.Environment) total += s.size() + 1 + 8;
  return total;
}
}  // namespace

// A word is quoted if any part of it was quoted. Text next to quotes joins into one word
// ("pre\"mid dle\"post" becomes "premid dlepost"). Empty quotes give an empty quoted word, a tab
// separates like a blank, and an unclosed quote runs to the end of the text.
TEST(CommandComposer, SplitsWordsAtBlanksAndGroupsByQuotes) {
  using W = TCommandWord;
  struct Case {
    const char* text;
    QList<TCommandWord> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b  c", {W{"a"}, W{"b"}, W{"c"}}},
      {"\"%FILE%\"", {W{"%FILE%", true}}},
      {"-o \"out dir/x\" -v", {W{"-o"}, W{"out dir/x", true}, W{"-v"}}},
      {"pre\"mid dle\"post", {W{"premid dlepost", true}}},
      {"\"\" x", {W{"", true}, W{"x"}}},
      {"a\tb", {W{"a"}, W{"b"}}},
      {"\"unclosed rest", {W{"unclosed rest", true}}},
  };
  for (const Case& c : cases) {
    const QList<TCommandWord> got = splitCommandWords(QString::fromUtf8(c.text));
    // The size is asserted first, so that the loop below never indexes c.words beyond its end.
    ASSERT_EQ(got.size(), c.words.size()) << c.text;
    for (qsizetype i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Text, c.words[i].Text) << c.text;
      EXPECT_EQ(got[i].Quoted, c.words[i].Quoted) << c.text;
    }
  }
}

// Only an unquoted word that expands to nothing disappears. Quotes keep an empty argument, and
// other text in the word keeps the word. In the last case the unknown %NOPE% stays literal while
// %EXT% adds nothing.
TEST(CommandComposer, UnquotedWordThatExpandsToNothingGivesNoArgument) {
  // "Makefile" has no extension: %EXT% is empty.
  struct Case {
    const char* params;
    int mode;
    QByteArrayList args;
  } cases[] = {
      {"%EXT% %FILE%", 0, {"/d/Makefile"}},
      {"\"%EXT%\" %FILE%", 0, {"", "/d/Makefile"}},
      {"x%EXT% %FILE%", 0, {"x", "/d/Makefile"}},
      {"-e %EXT% -f %FILE%", 1, {"-e", "-f", "/d/Makefile"}},
      {"-e \"%EXT%\" %FILE%", 1, {"-e", "", "/d/Makefile"}},
      {"%NOPE%%EXT%", 0, {"%NOPE%"}},
  };
  for (const Case& c : cases) {
    TCommandComposer composer;
    // There is one file, so both run modes give exactly one run here.
    const auto runs = composer.compose(input(QString::fromLatin1(c.params), c.mode), {"/d/Makefile"}, kEnv);
    ASSERT_EQ(runs.size(), 1u) << c.params;
    EXPECT_EQ(args(runs[0]).mid(1), c.args) << c.params;
  }
}

// Placeholder names match in any case, but environment names do not. FILEPATH keeps its trailing
// slash, NAME drops only the last extension ("Report.final"), and EXT keeps the dot and the case.
// A % that starts no known name is copied as it stands. A placeholder with neither a file value
// nor an environment value becomes empty rather than staying literal.
TEST(CommandComposer, ExpandsPlaceholdersAndEnvironmentInOnePass) {
  // A folder with a blank, a name with two dots and an uppercase extension: one file that
  // exercises every split.
  const TFileValues file = TFileValues::of("/data/in box/Report.final.PDF");
  // This name has no extension, so NAME equals FILENAME and EXT is empty.
  const TFileValues bare = TFileValues::of("/data/Makefile");
  struct Case {
    const char* text;
    const TFileValues* file;
    const char* expected;
  } cases[] = {
      {"%FILE%", &file, "/data/in box/Report.final.PDF"},
      {"%file%|%FilePath%|%FILENAME%|%name%|%ext%", &file,
       "/data/in box/Report.final.PDF|/data/in box/|"
       "Report.final.PDF|Report.final|.PDF"},
      {"%NAME%|%FILENAME%|%EXT%|", &bare, "Makefile|Makefile||"},
      {"%HOME%/x", &file, "/home/u/x"},
      {"%NOPE%/x", &file, "%NOPE%/x"},
      {"100% sure %HOME%", &file, "100% sure /home/u"},
      {"%%%HOME%", &file, "%%/home/u"},
      {"%home%", &file, "%home%"},           // variable names are exact on Linux
      {"%PCT%", &file, "%FILE%"},            // a value put in is not scanned again
      {"%FILE%", nullptr, "/old/last.txt"},  // no file: the last composition's values stand
      {"[%EXT%]", nullptr, "[]"},            // ... or nothing
      {"trailing %", &file, "trailing %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(expandPlaceholders(c.text, c.file, kEnv), QByteArray(c.expected)) << c.text;
  // expandEnvironment takes no file, so FILE comes from kEnv, and an unknown name stays as it is
  // written.
  EXPECT_EQ(expandEnvironment("%HOME% and %FILE% and %NOPE%", kEnv), "/home/u and /old/last.txt and %NOPE%");
  EXPECT_EQ(expandEnvironment("  ", kEnv), "  ");
}

// Each name must arrive as exactly one argument equal to its bytes, whatever it holds: shell
// characters, quotes, a leading dash, invalid UTF-8, a newline or placeholder-like text. The
// %EXT%%HOME% name stays intact because inserted values are not scanned again.
TEST(CommandComposer, HostileNamesStayOneArgumentByteForByte) {
  const QByteArrayList names{
      "/in/a b.txt",
      "/in/quo\"te.txt",
      "/in/$(touch pwned).txt",
      "/in/a;b&c|d.txt",
      "/in/-rf",
      "/in/\xc3\xbc\xc3\xa9.txt",
      "/in/bad\xff\xfe.txt",
      "/in/line\nfeed.txt",
      "/in/%EXT%%HOME%.txt",
      "/in/'single'.txt",
      "/in/back\\slash.txt",
      "/in/star*?.txt",
  };
  for (const char* params : {"%FILE%", "\"%FILE%\"", "--in=%FILE%"}) {
    // In the --in= form each expected argument carries the prefix glued to the name.
    const QByteArray prefix = QByteArray(params).startsWith("--in=") ? "--in=" : "";
    for (int mode : {0, 1}) {
      TCommandComposer composer;
      const auto runs = composer.compose(input(QString::fromLatin1(params), mode), names, kEnv);
      QByteArrayList got;
      // Mode 1 may split the files over several runs. The arguments of all runs joined must still
      // give every name once and in order.
      for (const auto& run : runs) got += args(run).mid(1);
      QByteArrayList expected;
      for (const QByteArray& n : names) expected << prefix + n;
      EXPECT_EQ(got, expected) << params << " mode " << mode;
    }
  }
}

// Mode 0 gives one run per file and mode 1 one run with all the files. Mode 2 puts the list file
// in place of both FILE and FILELIST. Modes -1 and 7 pass the command line unexpanded and only
// split it into words. FILELIST stays literal in mode 0. Parameters is the shown text, with quotes
// kept as they were typed.
TEST(CommandComposer, RunModesGiveTheirRunsArgumentsAndParameters) {
  const QByteArrayList files{"/in/a.txt", "/in/b c.txt"};
  struct Case {
    const char* commandLine;
    int mode;
    std::vector<QByteArrayList> argv;
    QStringList parameters;
  } cases[] = {
      {"\"%FILE%\"",
       0,
       {{"/opt/cmd", "/in/a.txt"}, {"/opt/cmd", "/in/b c.txt"}},
       {"\"/in/a.txt\"", "\"/in/b c.txt\""}},
      {"-n %NAME% -e %EXT%",
       0,
       {{"/opt/cmd", "-n", "a", "-e", ".txt"}, {"/opt/cmd", "-n", "b c", "-e", ".txt"}},
       {"-n a -e .txt", "-n b c -e .txt"}},
      {"%FILE%", 1, {{"/opt/cmd", "/in/a.txt", "/in/b c.txt"}}, {"\"/in/a.txt\" \"/in/b c.txt\""}},
      // The shown parameters take the values of the whole quoted list, as one name.
      {"-v %FILENAME% --", 1, {{"/opt/cmd", "-v", "a.txt", "b c.txt", "--"}}, {"-v b c.txt\" --"}},
      {"%FILE% %FILELIST%",
       2,
       {{"/opt/cmd", "/tmp/LIS1A.tmp", "/tmp/LIS1A.tmp"}},
       {"/tmp/LIS1A.tmp /tmp/LIS1A.tmp"}},
      {"%FILE% \"x y\" %HOME%", -1, {{"/opt/cmd", "%FILE%", "x y", "%HOME%"}}, {"%FILE% \"x y\" %HOME%"}},
      {"%FILE%", 7, {{"/opt/cmd", "%FILE%"}}, {"%FILE%"}},
      {"%FILELIST%",
       0,
       {{"/opt/cmd", "%FILELIST%"}, {"/opt/cmd", "%FILELIST%"}},
       {"%FILELIST%", "%FILELIST%"}},
  };
  for (const Case& c : cases) {
    TCommandComposer composer;
    TCompositionInput in = input(QString::fromLatin1(c.commandLine), c.mode);
    // Every case gets a list file, but only the mode 2 case refers to it.
    in.ListFile = "/tmp/LIS1A.tmp";
    const auto runs = composer.compose(in, files, kEnv);
    ASSERT_EQ(runs.size(), c.argv.size()) << c.commandLine << " mode " << c.mode;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(args(runs[i]), c.argv[i]) << c.commandLine << " mode " << c.mode;
      EXPECT_EQ(runs[i].Parameters, c.parameters[qsizetype(i)]) << c.commandLine << " mode " << c.mode;
      // The full command line is the quoted command, one blank, then the shown parameters.
      EXPECT_EQ(runs[i].Command.CommandLine, QStringLiteral("\"/opt/cmd\" ") + c.parameters[qsizetype(i)]);
    }
  }
}

TEST(CommandComposer, EmptyBatches) {
  TCommandComposer composer;
  // Mode 0 with no files composes no run at all.
  EXPECT_TRUE(composer.compose(input("%FILE%", 0), {}, kEnv).empty());
  // The other modes still run once; in run mode 1 the words naming the files drop out.
  auto runs = composer.compose(input("-a %FILE% -b", 1), {}, kEnv);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(args(runs[0]), QByteArrayList({"/opt/cmd", "-a", "-b"}));
  // With no files, FILE is still set in the child, but empty; it does not keep kEnv's
  // /old/last.txt.
  EXPECT_EQ(envValue(runs[0], "FILE"), "");
  EXPECT_EQ(composer.compose(input("x", -1), {}, kEnv).size(), 1u);
}

// The process's own FILE variable is read before composing and compared after it. This shows that
// the child's variables are built in its environment block, not set on this process.
TEST(CommandComposer, ChildGetsTheFileVariablesAndTheProgramKeepsItsOwn) {
  const QByteArray before = qgetenv("FILE");
  TCommandComposer composer;
  auto runs = composer.compose(input("x", 0), {"/d/sub/Notes.md"}, kEnv);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(envValue(runs[0], "FILE"), "/d/sub/Notes.md");
  EXPECT_EQ(envValue(runs[0], "FILEPATH"), "/d/sub/");
  EXPECT_EQ(envValue(runs[0], "FILENAME"), "Notes.md");
  EXPECT_EQ(envValue(runs[0], "NAME"), "Notes");
  EXPECT_EQ(envValue(runs[0], "EXT"), ".md");
  EXPECT_EQ(envValue(runs[0], "HOME"), "/home/u");
  // There is exactly one FILE= entry, so the file's value replaced kEnv's FILE=/old/last.txt
  // instead of being added beside it.
  EXPECT_EQ(startingWith(runs[0].Command.Environment, "FILE=").size(), 1);
  EXPECT_EQ(qgetenv("FILE"), before);

  // Run mode 1: FILE holds the quoted list. The values stay for the next composition.
  runs = composer.compose(input("x", 1), {"/a", "/b"}, kEnv);
  EXPECT_EQ(envValue(runs[0], "FILE"), "\"/a\" \"/b\"");
  // This relies on FILE being the first pair in lastValues.
  EXPECT_EQ(composer.lastValues().first().second, "\"/a\" \"/b\"");
  EXPECT_EQ(startingWith(composer.childEnvironment().block(), "FILE=").first(), "FILE=\"/a\" \"/b\"");
}

TEST(CommandComposer, CommandIsExpandedWithoutAFile) {
  TCommandComposer composer;
  TCompositionInput in = input("%FILE%", 0);
  // The file a.txt is given, yet %EXT% in the command expands to nothing, while %HOME% comes from
  // the environment.
  in.Command = QStringLiteral("%HOME%/bin/run%EXT%");
  const auto runs = composer.compose(in, {"/x/a.txt"}, kEnv);
  EXPECT_EQ(args(runs[0]).first(), "/home/u/bin/run");
}

// Commands ending in .vbs or .js, in any case as JOB.JS shows, run under WScriptPath. argv becomes
// host, script, then parameters. In the command line only the host and the script are quoted, and
// the shown command is the host.
TEST(CommandComposer, ScriptsRunThroughTheScriptHost) {
  for (const char* script : {"/s/job.vbs", "/s/JOB.JS"}) {
    TCommandComposer composer;
    TCompositionInput in = input("%FILE% -q", 0);
    in.Command = QString::fromLatin1(script);
    in.WScriptPath = QStringLiteral("/w/wscript.exe");
    const auto runs = composer.compose(in, {"/x/a b.txt"}, kEnv);
    EXPECT_EQ(args(runs[0]), QByteArrayList({"/w/wscript.exe", script, "/x/a b.txt", "-q"}));
    EXPECT_EQ(runs[0].Command.CommandLine,
              QStringLiteral("\"/w/wscript.exe\" \"%1\" /x/a b.txt -q").arg(QString::fromLatin1(script)));
    EXPECT_EQ(runs[0].ShownCommand, QStringLiteral("/w/wscript.exe"));
  }
  // Without a script host the script starts as it stands (its #! line).
  TCommandComposer composer;
  TCompositionInput in = input("-q", 0);
  in.Command = QStringLiteral("/s/job.vbs");
  // With WScriptPath empty the script itself is argv[0].
  EXPECT_EQ(args(composer.compose(in, {"/x"}, kEnv)[0]), QByteArrayList({"/s/job.vbs", "-q"}));
}

// Each run's argv is the command, -x, its files and --, hence files + 3. In mode 1 the child's
// FILE variable holds the run's quoted file list, and that is what the per-string limit cuts. With
// 20-byte names each file adds 23 bytes ("name" plus a blank), so about a dozen files fit under
// 300.
TEST(CommandComposer, LargeListBatchesAreSplitSoEachRunFits) {
  struct Case {
    TCommandLimits limits;
    int files;
    int nameLength;
  } cases[] = {
      {{300, 4000}, 200, 20},         // the per-string limit decides
      {{100000, 3000}, 200, 20},      // the total decides
      {TCommandLimits(), 50000, 60},  // the kernel's limits
  };
  for (const Case& c : cases) {
    QByteArrayList files;
    for (int i = 0; i < c.files; ++i) {
      QByteArray n = "/in/" + QByteArray::number(i);
      // Pads every name to exactly nameLength bytes. For example i = 7 gives "/in/7" (5 bytes)
      // plus 15 'x', 20 bytes in all.
      files << n + QByteArray(c.nameLength - n.size(), 'x');
    }
    TCommandComposer composer;
    const auto runs = composer.compose(input("-x \"%FILE%\" --", 1), files, kEnv, c.limits);
    EXPECT_GT(runs.size(), 1u);
    QByteArrayList seen;
    for (const auto& run : runs) {
      seen += run.Files.toList();
      EXPECT_EQ(args(run).size(), run.Files.size() + 3);
      // The counted argv and environment of every run must stay within the total limit.
      EXPECT_LE(execCost(run), c.limits.Total);
      for (const QByteArray& s : run.Command.Arguments + run.Command.Environment)
        EXPECT_LT(s.size(), c.limits.PerString);
    }
    // The files are joined from the runs in run order, so a lost, repeated or reordered file fails
    // here.
    EXPECT_EQ(seen, files);  // every file once, in order
  }
}

// The test creates no folder at "lists/deeper", yet each name must lie directly in it and stat
// must find the file. Forty calls must give 40 distinct names of the form LIS, one to four hex
// digits, .tmp, each file created empty with mode 0600.
TEST(CommandComposer, ListFileIsCreatedExclusivelyInTheFolder) {
  const QByteArray folder = (testenv::testFolder() + "lists/deeper").toUtf8();
  std::set<QByteArray> names;
  for (int i = 0; i < 40; ++i) {
    const QByteArray name = createListFile(folder);
    // insert's second is false when the name was already there, which flags a repeated name.
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_TRUE(name.startsWith(folder + "/"));
    EXPECT_TRUE(QRegularExpression("^LIS[0-9A-F]{1,4}\\.tmp$")
                    .match(QString::fromUtf8(name.mid(folder.size() + 1)))
                    .hasMatch())
        << name.constData();
    struct stat st {};
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// writeListFile writes one name per line, each ending in \n, with no BOM, and copies the bytes as
// they are, invalid UTF-8 included. A name that holds a newline cannot be one line, so it is left
// out and reported in skipped.
TEST(CommandComposer, ListFileHoldsOneNamePerLineWithoutBom) {
  const QByteArray list = createListFile(testenv::testFolder().toUtf8());
  QByteArrayList skipped;
  writeListFile(list, {"/in/a.txt", "/in/\xc3\xa9t\xc3\xa9 b.txt", "/in/two\nlines", "/in/bad\xff"},
                &skipped);
  QFile f(QString::fromUtf8(list));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("/in/a.txt\n/in/\xc3\xa9t\xc3\xa9 b.txt\n/in/bad\xff\n"));
  EXPECT_EQ(skipped, QByteArrayList({"/in/two\nlines"}));

  // A path through a regular file cannot be created or written.
  EXPECT_THROW(createListFile(list + "/sub"), TException);
  EXPECT_THROW(writeListFile(list + "/x", {"/a"}, nullptr), TException);
}
