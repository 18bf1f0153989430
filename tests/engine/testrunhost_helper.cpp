#include "testrunhost.h"

#include "engine/threadguisynchelper.h"

void TTestRunHost::addLog(const QString& text) {
  if (!TThreadGUISyncHelper::isMainThread()) addLogOffMainThread = true;
  std::lock_guard<std::mutex> g(FLog);
  FLines << text;
}

void TTestRunHost::addExclusion(const QByteArray& name) {
  std::lock_guard<std::mutex> g(FExclude);
  FExclusions.insert(name);
}

void TTestRunHost::removeExclusion(const QByteArray& name) {
  std::lock_guard<std::mutex> g(FExclude);
  FExclusions.remove(name);
}

void TTestRunHost::insertRun(const QString& text, TRun* run) { FRunList.append({text, run}); }

int TTestRunHost::removeRun(TRun* run) {
  std::lock_guard<std::mutex> g(FRun);
  for (qsizetype i = 0; i < FRunList.size(); ++i)
    if (FRunList[i].second == run) {
      FRunList.removeAt(i);
      break;
    }
  return int(FRunList.size());
}

QStringList TTestRunHost::logLines() {
  std::lock_guard<std::mutex> g(FLog);
  return FLines;
}

QSet<QByteArray> TTestRunHost::exclusions() {
  std::lock_guard<std::mutex> g(FExclude);
  return FExclusions;
}

int TTestRunHost::runCount() {
  std::lock_guard<std::mutex> g(FRun);
  return int(FRunList.size());
}

QStringList TTestRunHost::runTexts() {
  std::lock_guard<std::mutex> g(FRun);
  QStringList texts;
  for (const auto& [text, run] : FRunList) texts << text;
  return texts;
}

std::vector<TRun*> TTestRunHost::runs() {
  std::lock_guard<std::mutex> g(FRun);
  std::vector<TRun*> out;
  for (const auto& entry : FRunList) out.push_back(entry.second);
  return out;
}

QStringList TTestRunHost::linesStartingWith(const QString& start) {
  QStringList out;
  for (const QString& line : logLines())
    if (line.startsWith(start)) out << line;
  return out;
}
