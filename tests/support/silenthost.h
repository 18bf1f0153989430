// A host on 127.0.0.1 that takes connections into its backlog and never says a word: a server
// that never greets, for the tests of what a login does when nothing answers.
#pragma once

#include <QtGlobal>

#include "base/unixfd.h"

namespace testenv {
class TSilentHost final {
 public:
  TSilentHost();
  // Listening on a free port; the test fails when it is not.
  bool listening() const { return FPort != 0; }
  quint16 port() const { return FPort; }

 private:
  TFd FSocket;
  quint16 FPort = 0;
};
}  // namespace testenv
