// The service's one watch engine, window-less, on the main thread. Every call the service makes
// into the engine goes through this class: create it, open the service's settings document,
// start and stop watching, and free it. The diagnostic level never drops below Info here: the
// service's log must keep its own lines.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class TLiveLog;
class TSettings;
class TWatchEngine;

class TServiceEngine final {
 public:
  // The engine, with the started commands writing to the service's own output (the journal).
  TServiceEngine();
  // The engine's shutdown: monitors stopped, running commands asked to stop.
  ~TServiceEngine();
  TServiceEngine(const TServiceEngine&) = delete;
  TServiceEngine& operator=(const TServiceEngine&) = delete;

  // Opens the settings document; throws TException.
  void open(const QString& document);
  // "Start watching": the start goes on in the background and ends in started() or failed(reason)
  // (on the main thread). Settings that cannot work throw TException at once.
  void startWatching(std::function<void()> started, std::function<void(const QString&)> failed);
  // "Stop watching" (also ends a start under way).
  void stopWatching();
  bool watching() const;
  TLiveLog& liveLog();
  // A line of the service's own in the live log.
  void addLog(const QString& text);

 private:
  std::unique_ptr<TSettings> FSettings;
  std::unique_ptr<TWatchEngine> FEngine;
};
