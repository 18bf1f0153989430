// The marshalling helper belongs to the main thread: the program makes it at start-up, so the
// engine tests do too, before any worker thread can ask for it.
#include "engine/guisynchronizablethread.h"
#include "testenv.h"

namespace {
const bool registered = [] {
  testenv::registerReset([] { TGUISynchronizableThread::Helper(); });
  return true;
}();
}  // namespace
