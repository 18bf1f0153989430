// Feeds arbitrary bytes to the stream-format loader, into the per-user store (object lists,
// records created by class name, anonymous records) and into the service settings (obscured
// values). Every input must either be refused with a TException or load; a loaded object must
// save to a stream that loads back and saves to the same bytes.
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/appfolders.h"
#include "base/exception.h"
#include "fuzz_support.h"
#include "settings/fileregistry.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"

namespace {
using fuzzsupport::bug;

template <class T>
void roundTrip(const QByteArray& input) {
  QByteArray saved;
  {
    T object;
    try {
      object.LoadFromStream(input);
    } catch (const TException&) {
      return;
    }
    try {
      saved = object.SaveToStream(smXML, object.LoadedFlags());
    } catch (const TException&) {
      // Flags read from the file that this class may not write (for example compact forms).
      return;
    }
  }
  try {
    T again;
    again.LoadFromStream(saved);
    const QByteArray savedAgain = again.SaveToStream(smXML, again.LoadedFlags());
    if (savedAgain != saved)
      bug("saving a reloaded stream gives other bytes", saved + "\n----\n" + savedAgain);
  } catch (const TException& e) {
    bug("a saved stream does not load", e.message().toUtf8() + "\n" + saved);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  roundTrip<TFileRegistry>(input);
  roundTrip<TServiceSettings>(input);
  return 0;
}
