// The console's message presenter: the text on standard error (one line, flushed) and the same
// diagnostic line as in the service.
#pragma once

#include "service/servicemessagepresenter.h"

class TConsoleMessagePresenter final : public TServiceMessagePresenter {
 public:
  // Returns 0.
  int show(TMessageKind kind, const QString& text) override;
};
