// Feeds arbitrary bytes to the settings-document loader (every kind it tells apart: element
// documents, old element documents, stream-format files). Every input must either be refused with
// a TException or load; a loaded configuration must save to a document that loads back, and
// saving and loading again must settle on the same bytes.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/appfolders.h"
#include "base/exception.h"
#include "fuzz_support.h"
#include "settings/settings.h"

namespace {
using fuzzsupport::bug;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  QByteArray saved;
  {
    TSettings settings;
    try {
      settings.loadFromBytes(input, QStringLiteral("fuzz.tvx"));
    } catch (const TException&) {
      settings.setLogLevel(llNone);
      return 0;
    }
    saved = settings.documentBytes();
    settings.setLogLevel(llNone);
  }
  // A configuration read from a stream-format file keeps records of unknown names as added
  // properties, which its first save still writes and the element-document reader then ignores;
  // from the second save on, the bytes must stay the same.
  for (int round = 0; round < 2; ++round) {
    QByteArray savedAgain;
    try {
      TSettings again;
      again.loadFromBytes(saved, QStringLiteral("saved.tvx"));
      savedAgain = again.documentBytes();
      again.setLogLevel(llNone);
    } catch (const TException& e) {
      bug("a saved document does not load", e.message().toUtf8() + "\n" + saved);
    }
    if (round == 1 && savedAgain != saved)
      bug("saving a reloaded document gives other bytes", saved + "\n----\n" + savedAgain);
    saved = savedAgain;
  }
  return 0;
}
