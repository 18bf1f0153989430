#include "engine/commandcomposer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "engine/shownname.h"
#include "logging/logger.h"
#include "settings/watchconfig.h"

extern char** environ;

namespace {
const QByteArray kFile = QByteArrayLiteral("FILE");
const QByteArray kFilePath = QByteArrayLiteral("FILEPATH");
const QByteArray kFileName = QByteArrayLiteral("FILENAME");
const QByteArray kName = QByteArrayLiteral("NAME");
const QByteArray kExt = QByteArrayLiteral("EXT");
const QByteArray kFileList = QByteArrayLiteral("FILELIST");

using TVars = QList<QPair<QByteArray, QByteArray>>;

// "NAME=value" in a buffer of exactly its size.
QByteArray entry(const QByteArray& name, QByteArrayView value) {
  QByteArray e(name.size() + 1 + value.size(), Qt::Uninitialized);
  std::memcpy(e.data(), name.constData(), size_t(name.size()));
  e[name.size()] = '=';
  if (!value.isEmpty()) std::memcpy(e.data() + name.size() + 1, value.data(), size_t(value.size()));
  return e;
}

bool entryNamed(const QByteArray& e, QByteArrayView name) {
  return e.size() > name.size() && e.at(name.size()) == '=' && e.startsWith(name);
}

// The five environment strings of a file value whose "FILE=" string is made: the other four are
// taken from its value as TFileValues::of takes them.
QByteArrayList fileEntries(QByteArray fileEntry) {
  const QByteArrayView file = QByteArrayView(fileEntry).sliced(kFile.size() + 1);
  const qsizetype slash = file.lastIndexOf('/');
  const QByteArrayView fileName = file.sliced(slash + 1);
  const qsizetype dot = fileName.lastIndexOf('.');
  QByteArrayList entries;
  entries.reserve(5);
  entries << entry(kFilePath, slash >= 0 ? file.first(slash + 1) : QByteArrayView())
          << entry(kFileName, fileName) << entry(kName, dot >= 0 ? fileName.first(dot) : fileName)
          << entry(kExt, dot >= 0 ? fileName.sliced(dot) : QByteArrayView());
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

bool placeholderValue(const QByteArray& upper, const TFileValues& v, QByteArray* value) {
  if (upper == kFile)
    *value = v.File;
  else if (upper == kFilePath)
    *value = v.FilePath;
  else if (upper == kFileName)
    *value = v.FileName;
  else if (upper == kName)
    *value = v.Name;
  else if (upper == kExt)
    *value = v.Ext;
  else
    return false;
  return true;
}

bool isPlaceholder(const QByteArray& upper) {
  return upper == kFile || upper == kFilePath || upper == kFileName || upper == kName || upper == kExt;
}

// The one expansion pass behind expandEnvironment and expandPlaceholders. Text put in is never
// scanned again, so a file name holding "%EXT%" or "%PATH%" stays as it is.
QByteArray expand(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                  const TVars& extra, bool placeholders, bool* usedPlaceholder = nullptr) {
  QByteArray out;
  out.reserve(text.size());
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const char c = text.at(i);
    if (c != '%') {
      out.append(c);
      ++i;
      continue;
    }
    const qsizetype j = text.indexOf('%', i + 1);
    if (j < 0) {
      out.append(text.mid(i));
      break;
    }
    const QByteArray name = text.mid(i + 1, j - i - 1);
    QByteArray value;
    bool found = false;
    if (!name.isEmpty()) {
      const QByteArray upper = name.toUpper();
      if (placeholders && isPlaceholder(upper)) {
        if (usedPlaceholder) *usedPlaceholder = true;
        // Without a file the values of the last composition stand (they are in env); a
        // placeholder that has none is removed.
        found = file ? placeholderValue(upper, *file, &value) : (env.lookup(upper, &value), true);
      } else if (placeholders) {
        for (const auto& [k, v] : extra)
          if (k == upper) {
            value = v;
            found = true;
            break;
          }
      }
      if (!found) found = env.lookup(name, &value);
    }
    if (found) {
      out.append(value);
      i = j + 1;
    } else {
      // Not a reference: keep "%name" and let the closing "%" start the next one.
      out.append('%');
      out.append(name);
      i = j;
    }
  }
  return out;
}

qsizetype stringCost(const QByteArray& s) { return s.size() + 1 + qsizetype(sizeof(char*)); }

}  // namespace

TFileValues TFileValues::of(const QByteArray& fileName) {
  TFileValues v;
  v.File = fileName;
  const qsizetype slash = fileName.lastIndexOf('/');
  v.FilePath = slash >= 0 ? fileName.left(slash + 1) : QByteArray();
  v.FileName = fileName.mid(slash + 1);
  const qsizetype dot = v.FileName.lastIndexOf('.');
  v.Ext = dot >= 0 ? v.FileName.mid(dot) : QByteArray();
  v.Name = dot >= 0 ? v.FileName.left(dot) : v.FileName;
  return v;
}

QList<TCommandWord> splitCommandWords(const QString& text) {
  QList<TCommandWord> words;
  TCommandWord word;
  bool inWord = false;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      inWord = true;  // "" is an empty word of its own
      word.Quoted = true;
    } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inWord) words << word;
      word = TCommandWord();
      inWord = false;
    } else {
      word.Text += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return words;
}

TEnvironment TEnvironment::current() {
  QByteArrayList block;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) block << QByteArray(*e);
  return TEnvironment(block);
}

bool TEnvironment::lookup(const QByteArray& name, QByteArray* value) const {
  for (const QByteArray& entry : FBlock) {
    if (entryNamed(entry, name)) {
      if (value) *value = entry.mid(name.size() + 1);
      return true;
    }
  }
  return false;
}

TEnvironment TEnvironment::with(const QList<QPair<QByteArray, QByteArray>>& vars) const {
  QByteArrayList entries;
  entries.reserve(vars.size());
  for (const auto& [name, value] : vars) entries << entry(name, value);
  return withEntries(entries);
}

TEnvironment TEnvironment::withEntries(const QByteArrayList& entries) const {
  QByteArrayList block;
  block.reserve(FBlock.size() + entries.size());
  for (const QByteArray& e : FBlock) {
    bool replaced = false;
    for (const QByteArray& var : entries) {
      const qsizetype eq = var.indexOf('=');
      if (entryNamed(e, QByteArrayView(var).first(eq < 0 ? var.size() : eq))) replaced = true;
    }
    if (!replaced) block << e;
  }
  block << entries;
  return TEnvironment(block);
}

QByteArray expandEnvironment(const QByteArray& text, const TEnvironment& env) {
  if (text.trimmed().isEmpty()) return text;
  return expand(text, nullptr, env, {}, false);
}

QByteArray expandPlaceholders(const QByteArray& text, const TFileValues* file, const TEnvironment& env,
                              const QList<QPair<QByteArray, QByteArray>>& extra) {
  return expand(text, file, env, extra, true);
}

QByteArray TCommandComposer::expandedCommand(const QString& command, const TEnvironment& env) const {
  return expandPlaceholders(command.toUtf8(), nullptr, env);
}

std::vector<TComposedRun> TCommandComposer::compose(const TCompositionInput& input,
                                                    const QByteArrayList& files, TEnvironment env,
                                                    const TCommandLimits& limits) {
  std::vector<TComposedRun> runs;
  composeEach(input, files, std::move(env), limits,
              [&runs](TComposedRun&& run) { runs.push_back(std::move(run)); });
  return runs;
}

void TCommandComposer::composeEach(const TCompositionInput& input, const QByteArrayList& files,
                                   TEnvironment env, const TCommandLimits& limits,
                                   const std::function<void(TComposedRun&&)>& sink) {
  QByteArray command = expandedCommand(input.Command, env);
  if (input.ResolveProgram) {
    // The same rule as validation: relative to the document's folder, a bare name there or on
    // PATH; the absolute path is what runs.
    if (QByteArray resolved = input.ResolveProgram(command); !resolved.isEmpty())
      command = std::move(resolved);
  }
  QByteArray storedParams = input.CommandLine.toUtf8();
  QByteArrayList words;
  std::vector<bool> quoted;  // a quoted word is an argument even when it expands to nothing
  for (const TCommandWord& w : splitCommandWords(input.CommandLine)) {
    words << w.Text.toUtf8();
    quoted.push_back(w.Quoted);
  }
  // An unquoted word that expands to nothing gives no argument.
  auto append = [&quoted](QByteArrayList& args, qsizetype k, QByteArray&& value) {
    if (!value.isEmpty() || quoted[size_t(k)]) args << std::move(value);
  };
  QByteArrayList head{command};
  const QByteArray ext = TFileValues::of(command).Ext.toUpper();
  if ((ext == ".VBS" || ext == ".JS") && !input.WScriptPath.isEmpty()) {
    // The script goes to its host as the first argument, quoted in the shown command line.
    storedParams = '"' + command + "\" " + storedParams;
    head = QByteArrayList{input.WScriptPath.toUtf8(), command};
    command = input.WScriptPath.toUtf8();
  }
  const TShownText shownCommand(shownName(command));
  const QByteArray commandLineHead = '"' + shownCommand.toUtf8() + "\" ";

  // args begins with head; the shown parameters are shared by the command line.
  auto makeRun = [&](QByteArrayList&& args, const TEnvironment& runEnv, TShownText&& params,
                     const QByteArrayList& runFiles) {
    TComposedRun run;
    run.Command.Arguments = std::move(args);
    run.Command.Environment = runEnv.block();
    run.Parameters = std::move(params);
    run.ShownCommand = shownCommand;
    run.Command.CommandLine = run.Parameters.after(commandLineHead);
    run.Command.Minimized = input.Minimized;
    run.Files = runFiles;
    return run;
  };

  if (input.HowToRun < 0 || input.HowToRun > 2) {
    sink(makeRun(head + words, env, shownText(storedParams), files));
    return;
  }
  // Every run replaces the five file values; the last composition's values in env (as long as
  // its file list in run mode 1) are not needed once the command is expanded.
  const TEnvironment baseEnv =
      env.with({{kFile, {}}, {kFilePath, {}}, {kFileName, {}}, {kName, {}}, {kExt, {}}});
  env = TEnvironment();

  switch (input.HowToRun) {
    case 0:
      for (const QByteArray& f : files) {
        const QByteArrayList entries = fileEntries(entry(kFile, f));
        const TFileValues v = valuesIn(entries);
        const TEnvironment runEnv = baseEnv.withEntries(entries);
        QByteArrayList args = head;
        for (qsizetype k = 0; k < words.size(); ++k)
          append(args, k, expandPlaceholders(words[k], &v, runEnv));
        sink(makeRun(std::move(args), runEnv, shownText(expandPlaceholders(storedParams, &v, runEnv)), {f}));
        FLastEntries = entries;
      }
      break;
    case 1: {
      // Which words name the file: those are repeated once per file.
      std::vector<bool> perFile;
      std::vector<bool> justTheFile;  // the word is "%FILE%" alone: the argument is the name
      for (const QByteArray& w : words) {
        bool used = false;
        expand(w, nullptr, TEnvironment(), {}, true, &used);
        perFile.push_back(used);
        justTheFile.push_back(w.size() == kFile.size() + 2 && w.toUpper() == '%' + kFile + '%');
      }
      // The parameters "%FILE%" show the quoted list itself: the FILE variable's value, shared.
      const bool paramsAreTheList =
          storedParams.size() == kFile.size() + 2 && storedParams.toUpper() == "%FILE%";
      auto fileArgument = [&](qsizetype k, const QByteArray& f, const TEnvironment& argEnv) {
        if (justTheFile[size_t(k)]) return f;
        const TFileValues fv = TFileValues::of(f);
        return expandPlaceholders(words[k], &fv, argEnv);
      };
      qsizetype baseCost = 0;
      for (const QByteArray& e : baseEnv.block()) baseCost += stringCost(e);
      for (const QByteArray& h : head) baseCost += stringCost(h);
      for (qsizetype k = 0; k < words.size(); ++k)
        if (!perFile[k]) baseCost += stringCost(expandPlaceholders(words[k], nullptr, baseEnv));

      // The batch is files[first, first + count): a list of its own only in its run.
      auto composeBatch = [&](qsizetype first, qsizetype count) {
        const QByteArray* const batch = files.constData() + first;
        const QByteArray* const batchEnd = batch + count;
        // "FILE=" and the quoted list, made in place: the one copy of the list.
        qsizetype listSize = -1;
        for (const QByteArray* f = batch; f != batchEnd; ++f) listSize += f->size() + 3;
        QByteArray fileEntry(kFile.size() + 1 + std::max<qsizetype>(listSize, 0), Qt::Uninitialized);
        char* out = fileEntry.data();
        std::memcpy(out, kFile.constData(), size_t(kFile.size()));
        out += kFile.size();
        *out++ = '=';
        for (const QByteArray* f = batch; f != batchEnd; ++f) {
          if (f != batch) *out++ = ' ';
          *out++ = '"';
          std::memcpy(out, f->constData(), size_t(f->size()));
          out += f->size();
          *out++ = '"';
        }
        const QByteArrayList entries = fileEntries(std::move(fileEntry));
        const TFileValues v = valuesIn(entries);
        // The previous run's values go now, before this run's texts are made.
        FLastEntries = entries;
        const TEnvironment runEnv = baseEnv.withEntries(entries);
        QByteArrayList args = head;
        args.reserve(head.size() + words.size() + count);
        for (qsizetype k = 0; k < words.size(); ++k) {
          if (!perFile[k]) {
            append(args, k, expandPlaceholders(words[k], &v, runEnv));
            continue;
          }
          for (const QByteArray* f = batch; f != batchEnd; ++f) append(args, k, fileArgument(k, *f, runEnv));
        }
        TShownText params = paramsAreTheList ? shownText(entries.first(), kFile.size() + 1)
                                             : shownText(expandPlaceholders(storedParams, &v, runEnv));
        sink(makeRun(std::move(args), runEnv, std::move(params), files.mid(first, count)));
      };

      if (files.isEmpty()) {
        composeBatch(0, 0);
        break;
      }
      qsizetype first = 0;     // the batch's first file
      qsizetype listLen = 0;   // length of the quoted list (FILE)
      qsizetype argsCost = 0;  // the per-file words of this batch
      for (qsizetype i = 0; i < files.size(); ++i) {
        const QByteArray& f = files[i];
        qsizetype fileArgs = 0;
        for (qsizetype k = 0; k < words.size(); ++k)
          if (perFile[k]) fileArgs += stringCost(fileArgument(k, f, baseEnv));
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
      composeBatch(first, files.size() - first);
      break;
    }
    case 2: {
      const QByteArrayList entries = fileEntries(entry(kFile, input.ListFile));
      const TFileValues v = valuesIn(entries);
      const TEnvironment runEnv = baseEnv.withEntries(entries);
      const TVars extra{{kFileList, input.ListFile}};
      QByteArrayList args = head;
      for (qsizetype k = 0; k < words.size(); ++k)
        append(args, k, expandPlaceholders(words[k], &v, runEnv, extra));
      sink(makeRun(std::move(args), runEnv, shownText(expandPlaceholders(storedParams, &v, runEnv, extra)),
                   files));
      FLastEntries = entries;
      break;
    }
  }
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

QByteArray createListFile(const QByteArray& folder, listfiles::TFileId* id) {
  forceFolder(QString::fromUtf8(folder));
  const QByteArray dir = withTrailingSlash(folder);
  // Hexadecimal numbers from a random start, as unique temporary names are made; an existing
  // file is never reused (O_EXCL).
  quint32 number = QRandomGenerator::global()->bounded(0x10000u);
  for (int attempt = 0; attempt < 0x10000; ++attempt, number = (number + 1) & 0xFFFF) {
    const QByteArray name = dir + "LIS" + QByteArray::number(number ? number : 1, 16).toUpper() + ".tmp";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      struct stat st {};
      if (id && ::fstat(fd, &st) == 0) *id = {st.st_dev, st.st_ino};
      ::close(fd);
      return name;
    }
    if (errno != EEXIST)
      throw TException(QStringLiteral("Cannot create the list file %1: %2")
                           .arg(displayName(name), QString::fromLocal8Bit(std::strerror(errno))));
  }
  throw TException(QStringLiteral("Cannot create a list file in %1: no free name").arg(displayName(dir)));
}

void writeListFile(const QByteArray& listFile, const QByteArrayList& files, QByteArrayList* skipped) {
  QByteArray text;
  for (const QByteArray& f : files) {
    if (f.contains('\n') || f.contains('\r')) {
      if (skipped) *skipped << f;
      continue;
    }
    text += f + '\n';
  }
  const int fd = ::open(listFile.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  const char* p = text.constData();
  qsizetype left = text.size();
  bool ok = fd >= 0;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= n;
  }
  const int err = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
  if (!ok)
    throw TException(QStringLiteral("Cannot write the list file %1: %2")
                         .arg(displayName(listFile), QString::fromLocal8Bit(std::strerror(err))));
}

void TCommandComposer::Launch(TRunHost& host, const TWatchConfig& config, const QString& prefixIn,
                              const QByteArrayList& files, qsizetype* started, bool logFailure) {
  qsizetype ownCount = 0;
  qsizetype& startedFiles = started ? *started : ownCount;
  startedFiles = 0;
  const QString prefix = prefixIn.isEmpty() ? prefixIn : prefixIn + QLatin1Char('-');
  const QString mainId = QLatin1Char('[') + prefix + QStringLiteral("Main]  => ");
  bool listHandedOn = false;
  QByteArray listFile;
  listfiles::TFileId listFileId;
  try {
    TCompositionInput input;
    input.Command = config.Command;
    input.CommandLine = config.CommandLine;
    input.HowToRun = config.HowToRun;
    input.Minimized = config.Minimized;
    input.WScriptPath = config.WScriptPath;
    input.ResolveProgram = [&config](const QByteArray& command) {
      return fileNameBytes(config.resolveProgram(QString::fromUtf8(command)));
    };

    QByteArrayList listed = files;
    if (input.HowToRun == 2) {
      listFile = createListFile(TempFolder().toUtf8(), &listFileId);
      host.addExclusion(listFile);
      QByteArrayList skipped;
      writeListFile(listFile, files, &skipped);
      for (const QByteArray& s : skipped) {
        host.addLog(mainId + QStringLiteral("File name with a line break cannot be listed: ") +
                    displayName(s));
        listed.removeOne(s);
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
      run.Files = QByteArrayList();  // not needed here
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
      auto runner = std::make_unique<TRun>(host, label, std::move(run.Command));
      if (input.HowToRun == 2) listHandedOn = true;  // the run deletes it from now on
      // The text shares the parameters' bytes; nothing else of the composition stays.
      host.addRun(std::move(runner), std::move(run.Parameters));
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
  host.addRun(std::make_unique<TRun>(host, label, std::move(command)), label);
}
