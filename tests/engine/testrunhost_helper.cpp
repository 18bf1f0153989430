#include "testrunhost.h"

#include <QMetaObject>
#include <QThread>

#include <QCoreApplication>

TTestRunHost::~TTestRunHost() {
  // Runs still listed are given up, as the engine's shutdown does.
  std::vector<TRun*> left = runs();
  for (TRun* run : left) run->Terminate();
  FRuns.clear();
  FEnded.clear();
}

void TTestRunHost::addLog(const QString& text) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) addLogOffMainThread = true;
  FLines << text;
}

void TTestRunHost::addRun(std::unique_ptr<TRun> run, const TShownText& text) {
  FRuns.emplace_back(text.toString(), std::move(run));
}

int TTestRunHost::runEnded(TRun& run) {
  for (auto it = FRuns.begin(); it != FRuns.end(); ++it) {
    if (it->second.get() != &run) continue;
    FEnded.push_back(std::move(it->second));
    FRuns.erase(it);
    QMetaObject::invokeMethod(
        &FContext, [this] { FEnded.clear(); }, Qt::QueuedConnection);
    break;
  }
  return int(FRuns.size());
}

TWatchConfig TTestRunHost::config() const {
  TWatchConfig c = TWatchConfig::of(settings);
  c.DocumentFolder = docFolder;
  return c;
}

QStringList TTestRunHost::runTexts() const {
  QStringList texts;
  for (const auto& [text, run] : FRuns) texts << text;
  return texts;
}

std::vector<TRun*> TTestRunHost::runs() const {
  std::vector<TRun*> out;
  for (const auto& entry : FRuns) out.push_back(entry.second.get());
  return out;
}

QStringList TTestRunHost::linesStartingWith(const QString& start) const {
  QStringList out;
  for (const QString& line : FLines)
    if (line.startsWith(start)) out << line;
  return out;
}
