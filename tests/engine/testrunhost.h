// A small engine stand-in for the command-side tests: it records log lines, keeps the exclusion
// list and the list of running actions, frees ended runs as the engine does, and counts trigger
// enablings.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

#include "engine/run.h"
#include "engine/runhost.h"
#include "settings/settings.h"
#include "settings/watchconfig.h"

class TTestRunHost final : public TRunHost {
 public:
  ~TTestRunHost() override;
  void addLog(const QString& text) override;
  void addExclusion(const QByteArray& name) override { FExclusions.insert(name); }
  void removeExclusion(const QByteArray& name) override { FExclusions.remove(name); }
  void listFileDeleted(const QByteArray& name) override { removeExclusion(name); }
  int nextRunProcessId() override { return ++runProcessId; }
  void addRun(std::unique_ptr<TRun> run, const TShownText& text) override;
  int runEnded(TRun& run) override;
  void enableTrigger() override { ++triggerEnabled; }
  TChildOutput childOutput() const override { return output; }

  // The settings as a session would have them, running in docFolder.
  TWatchConfig config() const;
  QStringList logLines() const { return FLines; }
  QSet<QByteArray> exclusions() const { return FExclusions; }
  int runCount() const { return int(FRuns.size()); }
  QStringList runTexts() const;
  std::vector<TRun*> runs() const;
  // Lines that begin with this text.
  QStringList linesStartingWith(const QString& start) const;

  TSettings settings;
  QString docFolder;
  int runProcessId = 0;
  int triggerEnabled = 0;
  bool addLogOffMainThread = false;
  TChildOutput output = TChildOutput::coNull;

 private:
  QStringList FLines;
  QSet<QByteArray> FExclusions;
  std::vector<std::pair<QString, std::unique_ptr<TRun>>> FRuns;
  std::vector<std::unique_ptr<TRun>> FEnded;
  QObject FContext;  // frees ended runs once their ending is done
};
