// The service's one watch engine, window-less, on the main thread. Every call the service makes
// into the engine goes through this class: create it, open the service's settings document,
// start and stop watching, and free it. The diagnostic level never drops below Info here: the
// service's log must keep its own lines.
#pragma once

#include <QString>
#include <memory>

class TLiveLog;
class TWatchEngine;

class TServiceEngine final {
 public:
  // The engine, with the started commands writing to the service's own output (the journal).
  TServiceEngine();
  // The engine's shutdown: monitors stopped, running commands given at most a second.
  ~TServiceEngine();
  TServiceEngine(const TServiceEngine&) = delete;
  TServiceEngine& operator=(const TServiceEngine&) = delete;

  // Opens the settings document as the engine's current one; throws TException.
  void open(const QString& document);
  // "Start watching" and "Stop watching"; start throws when the session cannot start.
  void startWatching();
  void stopWatching();
  bool watching() const;
  TLiveLog& liveLog();

 private:
  std::unique_ptr<TWatchEngine> FEngine;
};
