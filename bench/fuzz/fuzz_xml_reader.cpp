// Feeds arbitrary bytes to the XML reader. Every input must either be refused with a TException
// or give a document that the writer writes and the reader reads back to the same bytes.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/exception.h"
#include "settings/xmldom.h"

namespace {
[[noreturn]] void bug(const char* what, const QByteArray& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.constData());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  TXmlDocument doc;
  try {
    doc = parseXml(input);
  } catch (const TException& e) {
    if (!e.message().startsWith(QLatin1String("XML error"))) bug("unexpected message", e.message().toUtf8());
    return 0;
  }
  QByteArray written;
  try {
    written = writeXml(doc);
  } catch (const TException& e) {
    // The reader accepts comments the writer will not produce ("--" inside, "-" at the end).
    if (!e.message().startsWith(QLatin1String("PROGRAMMING ERROR: cannot write comment")))
      bug("writer refused a parsed document", e.message().toUtf8());
    return 0;
  }
  try {
    const TXmlDocument again = parseXml(written);
    if (writeXml(again) != written) bug("second round trip differs", written);
  } catch (const TException& e) {
    bug("written document does not read back", e.message().toUtf8() + "\n" + written);
  }
  return 0;
}
