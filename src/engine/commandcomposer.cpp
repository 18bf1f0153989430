#include "engine/commandcomposer.h"

#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "engine/launcher.h"
#include "engine/listfile.h"
#include "engine/shownname.h"
#include "logging/logger.h"
#include "settings/watchconfig.h"

namespace {
using namespace placeholders;
const QByteArray kFileList = QByteArrayLiteral("FILELIST");

using TVars = QList<QPair<QByteArray, QByteArray>>;

// The five environment strings of a file value whose "FILE=" string is made: the other four are
// taken from its value as TFileValues::of takes them.
QByteArrayList fileEntries(QByteArray fileEntry) {
  const QByteArrayView file = QByteArrayView(fileEntry).sliced(kFile.size() + 1);
  const qsizetype slash = file.lastIndexOf('/');
  const QByteArrayView fileName = file.sliced(slash + 1);
  const qsizetype dot = fileName.lastIndexOf('.');
  QByteArrayList entries;
  entries.reserve(5);
  entries << environmentEntry(kFilePath, slash >= 0 ? file.first(slash + 1) : QByteArrayView())
          << environmentEntry(kFileName, fileName)
          << environmentEntry(kName, dot >= 0 ? fileName.first(dot) : fileName)
          << environmentEntry(kExt, dot >= 0 ? fileName.sliced(dot) : QByteArrayView());
  entries.prepend(std::move(fileEntry));
  return entries;
}

// The file values as views of the strings of fileEntries: valid while they are.
TFileValues valuesIn(const QByteArrayList& entries) {
  auto value = [&entries](int i, const QByteArray& name) {
    const QByteArray& e = entries[i];
    return QByteArray::fromRawData(e.constData() + name.size() + 1, e.size() - name.size() - 1);
  };
  TFileValues v;
  v.File = value(0, kFile);
  v.FilePath = value(1, kFilePath);
  v.FileName = value(2, kFileName);
  v.Name = value(3, kName);
  v.Ext = value(4, kExt);
  return v;
}

// bytes from `from` on as the logs show a name: the bytes themselves (shared) when they are
// plain, else the shown name's UTF-8.
TShownText shownText(QByteArray bytes, qsizetype from = 0) {
  const QByteArrayView shown = QByteArrayView(bytes).sliced(from);
  if (isPlainName(shown)) return TShownText(QByteArray(), std::move(bytes), from);
  return TShownText(displayName(shown.toByteArray()));
}

qsizetype stringCost(const QByteArray& s) { return s.size() + 1 + qsizetype(sizeof(char*)); }

// What the runs of one composition share, and the composition of each run mode.
struct TComposition {
  const TCompositionInput& Input;
  const TNameList& Files;
  const std::function<void(TComposedRun&&)>& Sink;
  QByteArrayList& LastEntries;  // the composer's: the file values of the last run made
  QByteArrayList Head{};        // the program (a script's host first, then the script)
  QByteArray StoredParams{};    // as the log lines show them
  QByteArrayList Words{};
  std::vector<bool> Quoted{};  // a quoted word is an argument even when it expands to nothing
  TShownText ShownCommand{};
  QByteArray CommandLineHead{};
  TEnvironment BaseEnv{};  // the program's environment without file values

  // An unquoted word that expands to nothing gives no argument.
  void append(QByteArrayList& args, qsizetype k, QByteArray&& value) const {
    if (!value.isEmpty() || Quoted[size_t(k)]) args << std::move(value);
  }
  // args begins with the head; the shown parameters are shared by the command line.
  TComposedRun makeRun(QByteArrayList&& args, const TEnvironment& runEnv, TShownText&& params,
                       const TNameList& runFiles) const {
    TComposedRun run;
    run.Command.Arguments = std::move(args);
    run.Command.Environment = runEnv.block();
    run.Parameters = std::move(params);
    run.ShownCommand = ShownCommand;
    run.Command.CommandLine = run.Parameters.after(CommandLineHead);
    run.Command.Minimized = Input.Minimized;
    run.Files = runFiles;
    return run;
  }
  // Run mode 0: a run per file.
  void oncePerFile();
  // Run mode 1: one run for all files (several when they exceed the limits).
  void asList(const TCommandLimits& limits);
  // Run mode 2: one run with the list file.
  void asListFile();
};

void TComposition::oncePerFile() {
  for (const QByteArrayView f : Files) {
    const QByteArrayList entries = fileEntries(environmentEntry(kFile, f));
    const TFileValues v = valuesIn(entries);
    const TEnvironment runEnv = BaseEnv.withEntries(entries);
    QByteArrayList args = Head;
    for (qsizetype k = 0; k < Words.size(); ++k) append(args, k, expandPlaceholders(Words[k], &v, runEnv));
    TNameList runFiles;
    runFiles.append(f);
    Sink(makeRun(std::move(args), runEnv, shownText(expandPlaceholders(StoredParams, &v, runEnv)), runFiles));
    LastEntries = entries;
  }
}

void TComposition::asList(const TCommandLimits& limits) {
  // Which words name the file: those are repeated once per file.
  std::vector<bool> perFile;
  std::vector<bool> justTheFile;  // the word is "%FILE%" alone: the argument is the name
  for (const QByteArray& w : Words) {
    perFile.push_back(holdsFilePlaceholder(w));
    justTheFile.push_back(w.size() == kFile.size() + 2 && w.toUpper() == '%' + kFile + '%');
  }
  // The parameters "%FILE%" show the quoted list itself: the FILE variable's value, shared.
  const bool paramsAreTheList = StoredParams.size() == kFile.size() + 2 && StoredParams.toUpper() == "%FILE%";
  // The argument is a string of its own: the run keeps it after the batch is gone.
  auto fileArgument = [&](qsizetype k, QByteArrayView f, const TEnvironment& argEnv) {
    if (justTheFile[size_t(k)]) return f.toByteArray();
    const TFileValues fv = TFileValues::of(f.toByteArray());
    return expandPlaceholders(Words[k], &fv, argEnv);
  };
  // What the argument costs (its length), without a copy of the name where it is the name.
  auto fileArgumentCost = [&](qsizetype k, QByteArrayView f) {
    if (justTheFile[size_t(k)]) return f.size() + 1 + qsizetype(sizeof(char*));
    return stringCost(fileArgument(k, f, BaseEnv));
  };
  qsizetype baseCost = 0;
  for (const QByteArray& e : BaseEnv.block()) baseCost += stringCost(e);
  for (const QByteArray& h : Head) baseCost += stringCost(h);
  for (qsizetype k = 0; k < Words.size(); ++k)
    if (!perFile[k]) baseCost += stringCost(expandPlaceholders(Words[k], nullptr, BaseEnv));

  // The batch is Files[first, first + count): a list of its own only in its run.
  auto composeBatch = [&](qsizetype first, qsizetype count) {
    const TNameList::const_iterator batch = Files.begin() + first;
    const TNameList::const_iterator batchEnd = batch + count;
    // "FILE=" and the quoted list, made in place: the one copy of the list.
    qsizetype listSize = -1;
    for (auto f = batch; f != batchEnd; ++f) listSize += (*f).size() + 3;
    QByteArray fileEntry(kFile.size() + 1 + std::max<qsizetype>(listSize, 0), Qt::Uninitialized);
    char* out = fileEntry.data();
    std::memcpy(out, kFile.constData(), size_t(kFile.size()));
    out += kFile.size();
    *out++ = '=';
    for (auto f = batch; f != batchEnd; ++f) {
      if (f != batch) *out++ = ' ';
      *out++ = '"';
      const QByteArrayView name = *f;
      std::memcpy(out, name.data(), size_t(name.size()));
      out += name.size();
      *out++ = '"';
    }
    const QByteArrayList entries = fileEntries(std::move(fileEntry));
    const TFileValues v = valuesIn(entries);
    // The previous run's values go now, before this run's texts are made.
    LastEntries = entries;
    const TEnvironment runEnv = BaseEnv.withEntries(entries);
    QByteArrayList args = Head;
    args.reserve(Head.size() + Words.size() + count);
    for (qsizetype k = 0; k < Words.size(); ++k) {
      if (!perFile[k]) {
        append(args, k, expandPlaceholders(Words[k], &v, runEnv));
        continue;
      }
      for (auto f = batch; f != batchEnd; ++f) append(args, k, fileArgument(k, *f, runEnv));
    }
    TShownText params = paramsAreTheList ? shownText(entries.first(), kFile.size() + 1)
                                         : shownText(expandPlaceholders(StoredParams, &v, runEnv));
    Sink(makeRun(std::move(args), runEnv, std::move(params), Files.mid(first, count)));
  };

  if (Files.isEmpty()) {
    composeBatch(0, 0);
    return;
  }
  qsizetype first = 0;     // the batch's first file
  qsizetype listLen = 0;   // length of the quoted list (FILE)
  qsizetype argsCost = 0;  // the per-file words of this batch
  for (qsizetype i = 0; i < Files.size(); ++i) {
    const QByteArrayView f = Files[i];
    qsizetype fileArgs = 0;
    for (qsizetype k = 0; k < Words.size(); ++k)
      if (perFile[k]) fileArgs += fileArgumentCost(k, f);
    const qsizetype newList = listLen + f.size() + 3;
    // FILE and FILEPATH are as long as the list at most; the three short values are taken from
    // the last name.
    const qsizetype envCost = 2 * (newList + 16) + 3 * (f.size() + 16);
    const bool fits =
        newList + 6 <= limits.PerString && baseCost + argsCost + fileArgs + envCost <= limits.Total;
    if (!fits && i > first) {
      composeBatch(first, i - first);
      first = i;
      listLen = 0;
      argsCost = 0;
    }
    listLen += f.size() + 3;
    argsCost += fileArgs;
  }
  composeBatch(first, Files.size() - first);
}

void TComposition::asListFile() {
  const QByteArrayList entries = fileEntries(environmentEntry(kFile, Input.ListFile));
  const TFileValues v = valuesIn(entries);
  const TEnvironment runEnv = BaseEnv.withEntries(entries);
  const TVars extra{{kFileList, Input.ListFile}};
  QByteArrayList args = Head;
  for (qsizetype k = 0; k < Words.size(); ++k)
    append(args, k, expandPlaceholders(Words[k], &v, runEnv, extra));
  Sink(makeRun(std::move(args), runEnv, shownText(expandPlaceholders(StoredParams, &v, runEnv, extra)),
               Files));
  LastEntries = entries;
}
}  // namespace

TCompositionInput TCompositionInput::of(const TWatchConfig& config) {
  TCompositionInput input;
  input.Command = config.Command;
  input.CommandLine = config.CommandLine;
  input.HowToRun = config.HowToRun;
  input.Minimized = config.Minimized;
  input.WScriptPath = config.WScriptPath;
  input.ResolveProgram = [config](const QByteArray& command) {
    return fileNameBytes(config.resolveProgram(QString::fromUtf8(command)));
  };
  return input;
}

QByteArray TCommandComposer::expandedCommand(const QString& command, const TEnvironment& env) const {
  return expandPlaceholders(command.toUtf8(), nullptr, env);
}

std::vector<TComposedRun> TCommandComposer::compose(const TCompositionInput& input, const TNameList& files,
                                                    TEnvironment env, const TCommandLimits& limits) {
  std::vector<TComposedRun> runs;
  composeEach(input, files, std::move(env), limits,
              [&runs](TComposedRun&& run) { runs.push_back(std::move(run)); });
  return runs;
}

void TCommandComposer::composeEach(const TCompositionInput& input, const TNameList& files, TEnvironment env,
                                   const TCommandLimits& limits,
                                   const std::function<void(TComposedRun&&)>& sink) {
  QByteArray command = expandedCommand(input.Command, env);
  if (input.ResolveProgram) {
    // The same rule as validation: relative to the document's folder, a bare name there or on
    // PATH; the absolute path is what runs.
    if (QByteArray resolved = input.ResolveProgram(command); !resolved.isEmpty())
      command = std::move(resolved);
  }
  TComposition c{input, files, sink, FLastEntries};
  c.StoredParams = input.CommandLine.toUtf8();
  for (const TCommandWord& w : splitCommandWords(input.CommandLine)) {
    c.Words << w.Text.toUtf8();
    c.Quoted.push_back(w.Quoted);
  }
  c.Head = QByteArrayList{command};
  const QByteArray ext = TFileValues::of(command).Ext.toUpper();
  if ((ext == ".VBS" || ext == ".JS") && !input.WScriptPath.isEmpty()) {
    // The script goes to its host as the first argument, quoted in the shown command line.
    c.StoredParams = '"' + command + "\" " + c.StoredParams;
    c.Head = QByteArrayList{input.WScriptPath.toUtf8(), command};
    command = input.WScriptPath.toUtf8();
  }
  c.ShownCommand = TShownText(shownName(command));
  c.CommandLineHead = '"' + c.ShownCommand.toUtf8() + "\" ";

  if (input.HowToRun < 0 || input.HowToRun > 2) {
    sink(c.makeRun(c.Head + c.Words, env, shownText(c.StoredParams), files));
    return;
  }
  // Every run replaces the five file values; the last composition's values in env (as long as
  // its file list in run mode 1) are not needed once the command is expanded.
  c.BaseEnv = env.with({{kFile, {}}, {kFilePath, {}}, {kFileName, {}}, {kName, {}}, {kExt, {}}});
  env = TEnvironment();
  if (input.HowToRun == 0)
    c.oncePerFile();
  else if (input.HowToRun == 1)
    c.asList(limits);
  else
    c.asListFile();
}

TEnvironment TCommandComposer::childEnvironment() const {
  return TEnvironment::current().withEntries(FLastEntries);
}

QList<QPair<QByteArray, QByteArray>> TCommandComposer::lastValues() const {
  QList<QPair<QByteArray, QByteArray>> values;
  for (const QByteArray& e : FLastEntries) {
    const qsizetype eq = e.indexOf('=');
    values.append({e.left(eq), e.mid(eq + 1)});
  }
  return values;
}

TCommandComposer::TCommandComposer() : FLauncher(std::make_unique<TProcessLauncher>()) {}
TCommandComposer::~TCommandComposer() = default;

void TCommandComposer::setLauncher(std::unique_ptr<TLauncher> launcher) { FLauncher = std::move(launcher); }

void TCommandComposer::Launch(TRunHost& host, const TWatchConfig& config, const QString& prefixIn,
                              const TNameList& files, qsizetype* started, bool logFailure) {
  qsizetype ownCount = 0;
  qsizetype& startedFiles = started ? *started : ownCount;
  startedFiles = 0;
  const QString prefix = prefixIn.isEmpty() ? prefixIn : prefixIn + QLatin1Char('-');
  const QString mainId = QLatin1Char('[') + prefix + QStringLiteral("Main]  => ");
  bool listHandedOn = false;
  QByteArray listFile;
  listfiles::TFileId listFileId;
  try {
    TCompositionInput input = TCompositionInput::of(config);

    TNameList listed = files;
    if (input.HowToRun == 2) {
      listFile = createListFile(TempFolder().toUtf8(), &listFileId);
      host.addExclusion(listFile);
      QByteArrayList skipped;
      writeListFile(listFile, files, &skipped);
      if (!skipped.isEmpty()) {
        for (const QByteArray& s : skipped)
          host.addLog(mainId + QStringLiteral("File name with a line break cannot be listed: ") +
                      displayName(s));
        // The run is for the names the list file holds.
        listed.clear();
        for (const QByteArrayView f : files)
          if (!f.contains('\n') && !f.contains('\r')) listed.append(f);
      }
      input.ListFile = listFile;
    }

    // The kernel's total limit follows the stack limit; never plan with more than it allows.
    TCommandLimits limits = FLimits;
    const long argMax = ::sysconf(_SC_ARG_MAX);
    if (argMax > 0) limits.Total = std::min<qsizetype>(limits.Total, qsizetype(argMax) - 64 * 1024);
    const QByteArray workingFolder = fileNameBytes(config.DocumentFolder);
    const QByteArray mainIdUtf8 = mainId.toUtf8();
    // The run line: its start, the program and the parameters (as long as a batch's file list in
    // run mode 1), made into one UTF-8 line by the live log.
    auto logRunLine = [&host](const QByteArray& start, const char* what, const TComposedRun& run) {
      const TShownText& params = run.Parameters;
      const QByteArray cmd = run.ShownCommand.toUtf8();
      host.addLogUtf8({start, what, cmd, "\" ", params.head(), params.body()});
    };
    composeEach(input, listed, childEnvironment(), limits, [&](TComposedRun&& run) {
      // Runs of one file (run mode 0) or of a part of the batch (run mode 1) come in order; the
      // other modes make one run for the whole batch.
      const qsizetype runFiles = input.HowToRun == 0 || input.HowToRun == 1 ? run.Files.size() : files.size();
      run.Files = TNameList();  // not needed here
      QString label;
      switch (input.HowToRun) {
        case 2:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          logRunLine(mainIdUtf8, "Running as filelist \"", run);
          host.addLog(label + QStringLiteral("  => List file is ") + displayName(listFile) +
                      QStringLiteral(" with ") + QString::number(listed.size()) + QStringLiteral(" files"));
          run.Command.ListFile = listFile;
          run.Command.ListFileId = listFileId;
          break;
        case 1:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          logRunLine(mainIdUtf8, "Running list \"", run);
          break;
        case 0:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          logRunLine(label.toUtf8(), "  => Running once per file \"", run);
          break;
        default:
          logRunLine(mainIdUtf8, "Running as-is \"", run);
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          break;
      }
      run.Command.WorkingFolder = workingFolder;
      run.Command.DisableWatchWhileRunning = config.DisableWatchWhileRunning;
      // The text shares the parameters' bytes; nothing else of the composition stays.
      FLauncher->launch(host, label, std::move(run.Command), std::move(run.Parameters));
      if (input.HowToRun == 2) listHandedOn = true;  // the run deletes it from now on
      startedFiles += runFiles;
    });
  } catch (const std::exception& e) {
    if (!listFile.isEmpty() && !listHandedOn) {
      ::unlink(listFile.constData());
      host.removeExclusion(listFile);
    }
    if (logFailure) logError(QStringLiteral("Error initiating command for prefix \"%1\"").arg(prefix), &e);
    throw;
  }
}

void TCommandComposer::runNoFileCommand(TRunHost& host, const TWatchConfig& config, const QString& label) {
  // Resolved by the rule validation uses; as stored when there is nothing to run (the run then
  // reports the failed start).
  QString program = config.resolveProgram(config.NoFileCommand);
  if (program.isEmpty()) program = config.NoFileCommand;
  TRunCommand command;
  command.Arguments = QByteArrayList{fileNameBytes(program)};
  command.Environment = childEnvironment().block();
  command.CommandLine = QLatin1Char('"') + program + QLatin1Char('"');
  command.Minimized = config.Minimized;
  command.WorkingFolder = fileNameBytes(config.DocumentFolder);
  command.DisableWatchWhileRunning = config.DisableWatchWhileRunning;
  FLauncher->launch(host, label, std::move(command), label);
}
