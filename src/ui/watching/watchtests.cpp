/*
 * Forwards both tests to the engine binding; runActionTest first converts the chosen file names to
 * byte names.
 */
#include "ui/watching/watchtests.h"

#include "base/filename.h"
#include "settings/settings.h"
#include "ui/watching/enginebinding.h"

void TWatchTests::folderTest(const TSettings& s) { FBinding.testFolders(s); }

bool TWatchTests::prepareActionTest(const TSettings& s) { return FBinding.check(s); }

void TWatchTests::runActionTest(const TSettings& s, const QStringList& files) {
  QByteArrayList names;
  names.reserve(files.size());
  for (const QString& f : files) names << fileNameBytes(f);
  FBinding.testAction(s, names);
}
