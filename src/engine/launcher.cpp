/*
 * Makes a TRun of the command for the host and hands it over, with the action's text.
 */
#include "engine/launcher.h"

#include <memory>

#include "engine/runhost.h"

void TProcessLauncher::launch(TRunHost& host, const QString& label, TRunCommand command,
                              const TShownText& text) {
  host.addRun(std::make_unique<TRun>(host, label, std::move(command)), text);
}
