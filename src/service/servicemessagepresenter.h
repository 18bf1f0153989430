// The service's message presenter: nobody is there to read a box, so a message is a diagnostic
// line at the matching level (information, error, warning). The desktop installs it too until its
// window presents messages.
#pragma once

#include "engine/messagefunctions.h"

class TServiceMessagePresenter : public TMessagePresenter {
 public:
  // Returns 0.
  int show(TMessageKind kind, const QString& text) override;
};
