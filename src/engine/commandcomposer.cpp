#include "engine/commandcomposer.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QRandomGenerator>
#include <QStringBuilder>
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

TVars valuesAsVars(const TFileValues& v) {
  return {{kFile, v.File}, {kFilePath, v.FilePath}, {kFileName, v.FileName}, {kName, v.Name}, {kExt, v.Ext}};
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

QString displayParameters(const QByteArray& params) { return shownName(params); }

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
    if (entry.size() > name.size() && entry.at(name.size()) == '=' && entry.startsWith(name)) {
      if (value) *value = entry.mid(name.size() + 1);
      return true;
    }
  }
  return false;
}

TEnvironment TEnvironment::with(const QList<QPair<QByteArray, QByteArray>>& vars) const {
  QByteArrayList block;
  block.reserve(FBlock.size() + vars.size());
  for (const QByteArray& entry : FBlock) {
    bool replaced = false;
    for (const auto& [name, value] : vars)
      if (entry.size() > name.size() && entry.at(name.size()) == '=' && entry.startsWith(name))
        replaced = true;
    if (!replaced) block << entry;
  }
  for (const auto& [name, value] : vars) block << name + '=' + value;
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
                                                    const QByteArrayList& files, const TEnvironment& env,
                                                    const TCommandLimits& limits) {
  std::vector<TComposedRun> runs;
  composeEach(input, files, env, limits, [&runs](TComposedRun&& run) { runs.push_back(std::move(run)); });
  return runs;
}

void TCommandComposer::composeEach(const TCompositionInput& input, const QByteArrayList& files,
                                   const TEnvironment& env, const TCommandLimits& limits,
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

  auto makeRun = [&](const QByteArrayList& args, const TEnvironment& runEnv, const QByteArray& params,
                     const QByteArrayList& runFiles) {
    TComposedRun run;
    run.Command.Arguments = head + args;
    run.Command.Environment = runEnv.block();
    run.Parameters = displayParameters(params);
    run.ShownCommand = shownName(command);
    run.Command.CommandLine = QLatin1Char('"') % run.ShownCommand % QLatin1String("\" ") % run.Parameters;
    run.Command.Minimized = input.Minimized;
    run.Files = runFiles;
    return run;
  };

  switch (input.HowToRun) {
    case 0:
      for (const QByteArray& f : files) {
        const TFileValues v = TFileValues::of(f);
        const TEnvironment runEnv = env.with(valuesAsVars(v));
        QByteArrayList args;
        for (qsizetype k = 0; k < words.size(); ++k)
          append(args, k, expandPlaceholders(words[k], &v, runEnv));
        sink(makeRun(args, runEnv, expandPlaceholders(storedParams, &v, runEnv), {f}));
        FLastValues = valuesAsVars(v);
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
      auto fileArgument = [&](qsizetype k, const QByteArray& f, const TEnvironment& argEnv) {
        if (justTheFile[size_t(k)]) return f;
        const TFileValues fv = TFileValues::of(f);
        return expandPlaceholders(words[k], &fv, argEnv);
      };
      TEnvironment baseEnv =
          env.with({{kFile, {}}, {kFilePath, {}}, {kFileName, {}}, {kName, {}}, {kExt, {}}});
      qsizetype baseCost = 0;
      for (const QByteArray& e : baseEnv.block()) baseCost += stringCost(e);
      for (const QByteArray& h : head) baseCost += stringCost(h);
      for (qsizetype k = 0; k < words.size(); ++k)
        if (!perFile[k]) baseCost += stringCost(expandPlaceholders(words[k], nullptr, baseEnv));

      auto composeBatch = [&](const QByteArrayList& batch) {
        qsizetype listSize = 0;
        for (const QByteArray& f : batch) listSize += f.size() + 3;
        QByteArray list;
        list.reserve(listSize);
        for (const QByteArray& f : batch) list.append('"').append(f).append("\" ");
        list.chop(1);
        TFileValues v = TFileValues::of(list);
        const TEnvironment runEnv = env.with(valuesAsVars(v));
        QByteArrayList args;
        args.reserve(words.size() + batch.size());
        for (qsizetype k = 0; k < words.size(); ++k) {
          if (!perFile[k]) {
            append(args, k, expandPlaceholders(words[k], &v, runEnv));
            continue;
          }
          for (const QByteArray& f : batch) append(args, k, fileArgument(k, f, runEnv));
        }
        TComposedRun run = makeRun(args, runEnv, expandPlaceholders(storedParams, &v, runEnv), batch);
        FLastValues = valuesAsVars(v);
        // The quoted list and its folder part are as long as the batch's names together: gone
        // before the run is started (the environment holds its own copies).
        v = TFileValues();
        list = QByteArray();
        args = QByteArrayList();
        sink(std::move(run));
      };

      if (files.isEmpty()) {
        composeBatch({});
        break;
      }
      QByteArrayList batch;
      qsizetype listLen = 0;   // length of the quoted list (FILE)
      qsizetype argsCost = 0;  // the per-file words of this batch
      for (const QByteArray& f : files) {
        qsizetype fileArgs = 0;
        for (qsizetype k = 0; k < words.size(); ++k)
          if (perFile[k]) fileArgs += stringCost(fileArgument(k, f, env));
        const qsizetype newList = listLen + f.size() + 3;
        // FILE and FILEPATH are as long as the list at most; the three short values are taken from
        // the last name.
        const qsizetype envCost = 2 * (newList + 16) + 3 * (f.size() + 16);
        const bool fits =
            newList + 6 <= limits.PerString && baseCost + argsCost + fileArgs + envCost <= limits.Total;
        if (!fits && !batch.isEmpty()) {
          composeBatch(batch);
          batch.clear();
          listLen = 0;
          argsCost = 0;
        }
        batch << f;
        listLen += f.size() + 3;
        argsCost += fileArgs;
      }
      if (!batch.isEmpty()) composeBatch(batch);
      break;
    }
    case 2: {
      const TFileValues v = TFileValues::of(input.ListFile);
      const TEnvironment runEnv = env.with(valuesAsVars(v));
      const TVars extra{{kFileList, input.ListFile}};
      QByteArrayList args;
      for (qsizetype k = 0; k < words.size(); ++k)
        append(args, k, expandPlaceholders(words[k], &v, runEnv, extra));
      sink(makeRun(args, runEnv, expandPlaceholders(storedParams, &v, runEnv, extra), files));
      FLastValues = valuesAsVars(v);
      break;
    }
    default:
      sink(makeRun(words, env, storedParams, files));
      break;
  }
}

TEnvironment TCommandComposer::childEnvironment() const { return TEnvironment::current().with(FLastValues); }

QByteArray createListFile(const QByteArray& folder) {
  forceFolder(QString::fromUtf8(folder));
  const QByteArray dir = withTrailingSlash(folder);
  // Hexadecimal numbers from a random start, as unique temporary names are made; an existing
  // file is never reused (O_EXCL).
  quint32 number = QRandomGenerator::global()->bounded(0x10000u);
  for (int attempt = 0; attempt < 0x10000; ++attempt, number = (number + 1) & 0xFFFF) {
    const QByteArray name = dir + "LIS" + QByteArray::number(number ? number : 1, 16).toUpper() + ".tmp";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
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
                              const QByteArrayList& files) {
  const QString prefix = prefixIn.isEmpty() ? prefixIn : prefixIn + QLatin1Char('-');
  const QString mainId = QLatin1Char('[') + prefix + QStringLiteral("Main]  => ");
  bool listHandedOn = false;
  QByteArray listFile;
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
    const TEnvironment env = childEnvironment();

    QByteArrayList listed = files;
    if (input.HowToRun == 2) {
      listFile = createListFile(TempFolder().toUtf8());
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
    composeEach(input, listed, env, limits, [&](TComposedRun&& run) {
      const QString& cmd = run.ShownCommand;
      QString label;
      switch (input.HowToRun) {
        case 2:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          host.addLog(mainId % QLatin1String("Running as filelist \"") % cmd % QLatin1String("\" ") %
                      run.Parameters);
          host.addLog(label + QStringLiteral("  => List file is ") + displayName(listFile) +
                      QStringLiteral(" with ") + QString::number(listed.size()) + QStringLiteral(" files"));
          run.Command.ListFile = listFile;
          break;
        case 1:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          host.addLog(mainId % QLatin1String("Running list \"") % cmd % QLatin1String("\" ") %
                      run.Parameters);
          break;
        case 0:
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          host.addLog(label % QLatin1String("  => Running once per file \"") % cmd % QLatin1String("\" ") %
                      run.Parameters);
          break;
        default:
          host.addLog(mainId % QLatin1String("Running as-is \"") % cmd % QLatin1String("\" ") %
                      run.Parameters);
          label = QLatin1Char('[') + prefix + QString::number(host.nextRunProcessId()) + QLatin1Char(']');
          break;
      }
      run.Command.WorkingFolder = workingFolder;
      run.Command.DisableWatchWhileRunning = config.DisableWatchWhileRunning;
      auto runner = std::make_unique<TRun>(host, label, std::move(run.Command));
      if (input.HowToRun == 2) listHandedOn = true;  // the run deletes it from now on
      host.addRun(std::move(runner), run.Parameters);
    });
  } catch (const std::exception& e) {
    if (!listFile.isEmpty() && !listHandedOn) {
      ::unlink(listFile.constData());
      host.removeExclusion(listFile);
    }
    logError(QStringLiteral("Error initiating command for prefix \"%1\"").arg(prefix), &e);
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
