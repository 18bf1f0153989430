#include "watch/directorymonitor.h"

#include <QCoreApplication>

#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "watch/modificationgate.h"
#include "watch/workerthread.h"

TFileEvent::~TFileEvent() { markHandled(); }

void TFileEvent::markHandled() {
  if (!FGate) return;
  FGate->releaseAll(Records);
  FGate.reset();
}

TDirectoryMonitor::TDirectoryMonitor(QObject* target, const QString& fileTypes, const TFileFilter* filter)
    : FWindowHandle(target),
      Pcre(filter),
      wildcards(fileTypes.isEmpty() ? QStringLiteral("*.*") : fileTypes) {}

TDirectoryMonitor::~TDirectoryMonitor() {
  logDebug(QStringLiteral("Destroying directory monitor"));
  TDirectoryMonitor::Stop();
  FWindowHandle.clear();
  logDebug(QStringLiteral("  destroyed directory monitor"));
}

void TDirectoryMonitor::Start() {
  if (FWorkerThread) throw TException(QStringLiteral("There is already a directory being monitored."));
  if (FDirectoryToWatch.isEmpty()) throw TException(QStringLiteral("You must set a directory to monitor."));
  FWorkerThread = std::make_unique<TWorkerThread>(withTrailingSlash(FDirectoryToWatch), FActionsToMonitor,
                                                  FWindowHandle.data(), FWatchSubFolders, Pcre);
}

void TDirectoryMonitor::Stop() {
  logDebug(QStringLiteral("stopping monitor..."));
  if (FWorkerThread) {
    logDebug(QStringLiteral("  destroying workerthread"));
    std::unique_ptr<TWorkerThread> worker = std::move(FWorkerThread);
    worker.reset();
    logDebug(QStringLiteral("  Stopped"));
  }
}

void TDirectoryMonitor::requestBarrier(quint64 token) {
  if (FWorkerThread && FWorkerThread->isRunning())
    FWorkerThread->requestBarrier(token);
  else if (QObject* target = FWindowHandle.data())
    QCoreApplication::postEvent(target, new TBarrierEvent(token));
}

void TDirectoryMonitor::postFileEvent(int action, const QByteArray& fileName) const {
  if (QObject* target = FWindowHandle.data())
    QCoreApplication::postEvent(target, new TFileEvent(action, fileName));
}

void TDirectoryMonitor::postProgress(const QString& text) const {
  if (QObject* target = FWindowHandle.data())
    QCoreApplication::postEvent(target, new TFileEvent(kFileEventMessage, kProgressCode, text));
}

void TDirectoryMonitor::postLostConnection(const QString& systemText) const {
  if (QObject* target = FWindowHandle.data())
    QCoreApplication::postEvent(target, new TFileEvent(kLostConnectionMessage, 0, systemText));
}
