// Starts the commands the composition makes. The engine's own launcher starts each as a process
// (TRun) and hands the run to the host; a test puts in one that records what would start, so the
// engine's ticks are tested without processes.
#pragma once

#include <QString>

#include "engine/run.h"
#include "engine/showntext.h"

class TRunHost;

class TLauncher {
 public:
  virtual ~TLauncher() = default;
  // label: the run label ("[12]", "[TEST-3]", "[NoFiles]"); text: the running action's text.
  virtual void launch(TRunHost& host, const QString& label, TRunCommand command, const TShownText& text) = 0;
};

class TProcessLauncher final : public TLauncher {
 public:
  void launch(TRunHost& host, const QString& label, TRunCommand command, const TShownText& text) override;
};
