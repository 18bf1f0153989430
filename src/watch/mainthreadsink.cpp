/*
 * Carries monitor reports to the main thread by wrapping each one in a closure posted through a
 * THandOver, which detach() cuts. Records that hold gate tickets sit in a shared TTicketedRecords,
 * whose destructor returns the tickets when the last copy of the closure is destroyed, whether the
 * closure ran or was dropped. Every handler call runs inside guarded(), so an exception is logged
 * and does not escape the delivery.
 */
#include "watch/mainthreadsink.h"

#include "base/exception.h"
#include "logging/logger.h"
#include "watch/modificationgate.h"

namespace {
// Records on their way to the main thread: their gate tickets are returned when they go, after
// they were handled or when they are dropped undelivered.
struct TTicketedRecords {
  std::vector<TFileRecord> Records;
  std::shared_ptr<TModificationGate> Gate;
  // The tickets go back whether or not the records were delivered; shared ownership keeps a copy
  // of the closure from releasing them early.
  ~TTicketedRecords() {
    if (Gate) Gate->releaseAll(Records);
  }
};

std::shared_ptr<TTicketedRecords> ticketed(std::vector<TFileRecord>&& records,
                                           std::shared_ptr<TModificationGate> gate) {
  auto r = std::make_shared<TTicketedRecords>();
  r->Records = std::move(records);
  r->Gate = std::move(gate);
  return r;
}

// EAbort ends a report silently, and any other std::exception is logged; exceptions of other types
// are not caught here.
void guarded(const std::function<void()>& report) {
  try {
    report();
  } catch (const EAbort&) {
  } catch (const std::exception& ex) {
    logError(QStringLiteral("Error handling a file event"), &ex);
  }
}
}  // namespace

TMainThreadSink::TMainThreadSink(TMonitorHandler* handler) : FHandler(handler) {}

TMainThreadSink::~TMainThreadSink() = default;

void TMainThreadSink::detach() { FHandOver.detach(); }

void TMainThreadSink::post(std::function<void(TMonitorHandler&)> report) {
  // The handler pointer is captured by value here and used only when the closure runs on the main
  // thread.
  FHandOver.post([handler = FHandler, report = std::move(report)] { guarded([&] { report(*handler); }); });
}

void TMainThreadSink::monitorEvents(std::vector<TFileRecord>&& records,
                                    std::shared_ptr<TModificationGate> gate) {
  auto r = ticketed(std::move(records), std::move(gate));
  // The handler reads the records in place; their tickets go back only after it returns, when the
  // closure holding r is destroyed.
  post([r](TMonitorHandler& h) { h.monitorEvents(r->Records); });
}

void TMainThreadSink::monitorProgress(const QString& text) {
  post([text](TMonitorHandler& h) { h.monitorProgress(text); });
}

void TMainThreadSink::monitorProgressLines(std::vector<QString>&& texts) {
  post([texts = std::move(texts)](TMonitorHandler& h) {
    // One posted closure carries all the lines, so no other report can come between them.
    for (const QString& text : texts) h.monitorProgress(text);
  });
}

void TMainThreadSink::monitorLost(const QString& systemText) {
  post([systemText](TMonitorHandler& h) { h.monitorLost(systemText); });
}

void TMainThreadSink::monitorBarrier(quint64 token) {
  post([token](TMonitorHandler& h) { h.monitorBarrier(token); });
}

void TMainThreadSink::monitorRecovered(const QByteArray& folder, std::vector<TFileRecord>&& records,
                                       std::shared_ptr<TModificationGate> gate, bool done) {
  auto r = ticketed(std::move(records), std::move(gate));
  post([folder, r, done](TMonitorHandler& h) { h.monitorRecovered(folder, r->Records, done); });
}
