// A small engine stand-in for the command-side tests: it records log lines, keeps the exclusion
// list and the run list under their own locks, and counts trigger enablings.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <mutex>
#include <vector>

#include "engine/runhost.h"
#include "settings/settings.h"

class TTestRunHost final : public TRunHost {
 public:
  void addLog(const QString& text) override;
  void addExclusion(const QByteArray& name) override;
  void removeExclusion(const QByteArray& name) override;
  void listFileDeleted(const QByteArray& name) override { removeExclusion(name); }
  void lockRunList() override { FRun.lock(); }
  void unlockRunList() override { FRun.unlock(); }
  void insertRun(const QString& text, TRun* run) override;
  int removeRun(TRun* run) override;
  int nextRunProcessId() override { return ++runProcessId; }
  TSettings& runSettings() override { return settings; }
  QString documentFolder() override { return docFolder; }
  void enableTrigger() override { ++triggerEnabled; }
  TChildOutput childOutput() const override { return output; }

  QStringList logLines();
  QSet<QByteArray> exclusions();
  int runCount();
  QStringList runTexts();
  std::vector<TRun*> runs();
  // Lines that begin with this text.
  QStringList linesStartingWith(const QString& start);

  TSettings settings;
  QString docFolder;
  int runProcessId = 0;
  int triggerEnabled = 0;
  bool addLogOffMainThread = false;
  TChildOutput output = TChildOutput::coNull;

 private:
  std::mutex FLog;
  QStringList FLines;
  std::mutex FExclude;
  QSet<QByteArray> FExclusions;
  std::mutex FRun;
  QList<QPair<QString, TRun*>> FRunList;
};
