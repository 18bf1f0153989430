#include "engine/exclusiveaccess.h"

bool TExclusiveAccessTick::test(const QByteArray&, TAccessStamp&) { return true; }
bool TExclusiveAccessTick::fallback(int, TAccessStamp&) { return true; }
void testBatch(std::vector<TExclusiveCheck>& batch) {
  for (auto& c : batch) c.Passed = true;
}
