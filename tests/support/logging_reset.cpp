// Linked into every test executable that uses the diagnostic logger: each test starts with a
// fresh logger registry in its own folders.
#include "logging/logger.h"
#include "testenv.h"

namespace {
const bool registered = [] {
  testenv::registerReset([] { TLogger::resetRegistryForTesting(); });
  return true;
}();
}  // namespace
