/*
 * Converts language files between bytes and text, and detects which code page a file uses.
 * Detection first reads the folder's "encodings.cfg" cache. Otherwise it runs uchardet over the
 * file (files matched as Arabic by name skip this), maps the reported charset through kCharsets to
 * a Windows code-page number, and logs and stores the result. decodeText and encodeText turn a
 * code page into an iconv name through iconvName and convert via UTF-8 with TIconv. They treat
 * code page 0, negative code pages, UTF-8 and any code page iconv cannot open as UTF-8.
 */
#include "ui/translation/translationencoding.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <memory>

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cerrno>

#include "logging/logger.h"
#include "settings/atomicfile.h"
#include "ui/translation/translationini.h"

namespace {
struct TCharset {
  const char* Name;  // as uchardet reports it
  int CodePage;
};
// Each charset's standard Windows code page. Charsets without one of their own get the number
// Windows gives the same charset elsewhere (ISO-8859-10 and -16 have none: numbers next to their
// neighbours, which the conversion below knows).
constexpr TCharset kCharsets[] = {
    {"ASCII", 0},
    {"UTF-8", 65001},
    {"UTF-16LE", 1200},
    {"UTF-16BE", 1201},
    {"UTF-32LE", 12000},
    {"UTF-32BE", 12001},
    {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600},
    {"ISO-8859-11", 874},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"ISO-8859-16", 28606},
    {"WINDOWS-1250", 1250},
    {"WINDOWS-1251", 1251},
    {"WINDOWS-1252", 1252},
    {"WINDOWS-1253", 1253},
    {"WINDOWS-1254", 1254},
    {"WINDOWS-1255", 1255},
    {"WINDOWS-1256", 1256},
    {"WINDOWS-1257", 1257},
    {"WINDOWS-1258", 1258},
    {"IBM852", 852},
    {"IBM855", 855},
    {"IBM865", 865},
    {"IBM866", 866},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"MAC-CENTRALEUROPE", 10029},
    {"MAC-CYRILLIC", 10007},
    {"TIS-620", 874},
    {"SHIFT_JIS", 932},
    {"EUC-JP", 20932},
    {"ISO-2022-JP", 50220},
    {"GB18030", 54936},
    {"ISO-2022-CN", 50227},
    {"BIG5", 950},
    {"EUC-TW", 51950},
    {"EUC-KR", 51949},
    {"UHC", 949},
    {"ISO-2022-KR", 50225},
};

// The iconv name of a code page.
QByteArray iconvName(int codePage) {
  // Code pages whose iconv names do not follow the two fallback patterns below are named
  // explicitly.
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 12000:
      return "UTF-32LE";
    case 12001:
      return "UTF-32BE";
    case 28600:
      return "ISO-8859-10";
    case 28603:
      return "ISO-8859-13";
    case 28604:
      return "ISO-8859-14";
    case 28605:
      return "ISO-8859-15";
    case 28606:
      return "ISO-8859-16";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 10007:
      return "MAC-CYRILLIC";
    case 10029:
      return "MAC-CENTRALEUROPE";
    case 20932:
      return "EUC-JP";
    case 50220:
      return "ISO-2022-JP";
    case 50225:
      return "ISO-2022-KR";
    case 50227:
      return "ISO-2022-CN";
    case 51949:
      return "EUC-KR";
    case 51950:
      return "EUC-TW";
    case 54936:
      return "GB18030";
    default:
      break;
  }
  // Example: 28595 gives "ISO-8859-5", 1251 gives "CP1251" and 874 gives "CP874".
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + QByteArray::number(codePage - 28590);
  return "CP" + QByteArray::number(codePage);
}

// Both directions between UTF-8 and a code page, for the life of one conversion.
class TIconv final {
 public:
  // iconv_open returns iconv_t(-1) on failure, which valid() checks before any use or close.
  TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (valid()) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool valid() const { return FHandle != iconv_t(-1); }

  // Converts everything; each sequence that cannot be converted is replaced and stepped over (one
  // byte, or one whole character of UTF-8 input).
  QByteArray convert(const QByteArray& in, const QByteArray& replacement, bool utf8Input) {
    QByteArray out;
    out.reserve(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t left = size_t(in.size());
    char buffer[4096];
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      // iconv advances src and left over the input it consumed, and dst and room over the output
      // it wrote.
      const size_t r = iconv(FHandle, &src, &left, &dst, &room);
      out.append(buffer, qsizetype(dst - buffer));
      // On success all input is consumed, so left is 0 and the loop ends.
      if (r != size_t(-1)) continue;
      // The buffer filled up; its contents are already appended, so conversion resumes with an
      // empty buffer.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut off at the end).
      out.append(replacement);
      size_t step = 1;
      if (utf8Input) {
        const auto lead = static_cast<unsigned char>(*src);
        // Example: lead byte 0xE2 steps 3 bytes; ASCII or a continuation byte steps 1. The step is
        // capped by left, so a sequence cut off at the end cannot overrun.
        step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      }
      step = std::min(left, step);
      src += step;
      left -= step;
    }
    char* dst = buffer;
    size_t room = sizeof buffer;
    // A flush call with null input writes any closing shift sequence that a stateful target, such
    // as ISO-2022, needs.
    iconv(FHandle, nullptr, nullptr, &dst, &room);
    out.append(buffer, qsizetype(dst - buffer));
    return out;
  }

 private:
  iconv_t FHandle;
};

// 0 (ASCII) and negative (undetected) code pages are read as UTF-8.
bool isUtf8(int codePage) { return codePage <= 0 || codePage == cpUtf8; }

// A borderless window on top of the others while the detector runs; none without widgets.
class TDetectionSplash final {
 public:
  explicit TDetectionSplash(const QString& fileName) {
    // Only a QApplication can show widgets, so there is no splash under a plain QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    FLabel = std::make_unique<QLabel>(
        QStringLiteral("Detecting language charset for \"%1\". This may take a couple minutes, but is only "
                       "done once per language.")
            .arg(fileName));
    FLabel->setObjectName(QStringLiteral("DetectionSplash"));
    FLabel->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    FLabel->setMargin(16);
    FLabel->setFrameShape(QFrame::Box);
    FLabel->show();
    // Lets the label paint before detection blocks the thread; user input is held back meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  std::unique_ptr<QLabel> FLabel;
};
}  // namespace

// The match ignores case. An empty or unlisted charset gives -1. TIS-620 and ISO-8859-11 share
// 874.
int charsetToCodePage(const QByteArray& charset) {
  for (const TCharset& c : kCharsets)
    if (charset.compare(c.Name, Qt::CaseInsensitive) == 0) return c.CodePage;
  return -1;
}

bool isValidCodePage(int codePage) {
  // -1 is invalid, while 0 and UTF-8 are valid. Any other code page must open in both directions.
  if (isUtf8(codePage)) return codePage >= 0;
  const QByteArray name = iconvName(codePage);
  TIconv in("UTF-8", name.constData());
  TIconv out(name.constData(), "UTF-8");
  return in.valid() && out.valid();
}

QString decodeText(const QByteArray& bytes, int codePage, bool* byteOrderMark) {
  QByteArray utf8;
  if (isUtf8(codePage) || !isValidCodePage(codePage)) {
    utf8 = bytes;
  } else {
    TIconv conv("UTF-8", iconvName(codePage).constData());
    utf8 = conv.convert(bytes, "\xEF\xBF\xBD", false);
  }
  // Looked for in the bytes: Qt drops a leading byte-order mark without saying so.
  const bool mark = utf8.startsWith("\xEF\xBB\xBF");
  if (byteOrderMark) *byteOrderMark = mark;
  return QString::fromUtf8(mark ? utf8.mid(3) : utf8);
}

QByteArray encodeText(const QString& text, int codePage, bool byteOrderMark) {
  const bool unicode =
      isUtf8(codePage) || codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001;
  // The mark is added as a character, so the conversion writes it in the target's own form. It is
  // added only for Unicode code pages.
  const QString marked = byteOrderMark && unicode ? QChar(0xFEFF) + text : text;
  if (isUtf8(codePage) || !isValidCodePage(codePage)) return marked.toUtf8();
  TIconv conv(iconvName(codePage).constData(), "UTF-8");
  // Each unconvertible character becomes a single "?", because UTF-8 input is stepped over one
  // whole character at a time.
  return conv.convert(marked.toUtf8(), "?", true);
}

QString encodingCacheFile(const QString& languageFile) {
  return QFileInfo(languageFile).absolutePath() + QStringLiteral("/encodings.cfg");
}

int DetectCharacterEncoding(const QString& fileName) {
  const QString cacheFile = encodingCacheFile(fileName);
  const QString key = QFileInfo(fileName).fileName();
  TCVMemIniFile cache(cacheFile);
  bool ok = false;
  const int cached = cache.ReadString(QStringLiteral("CodePages"), key).trimmed().toInt(&ok);
  // A cached -1 fails this test, so a file whose detection failed is detected again on the next
  // run.
  if (ok && cached >= 0) {
    logDebug(QStringLiteral("DetectCharacterEncoding returning cached codepage %1").arg(cached));
    return cached;
  }

  // The splash stays up until the function returns, including while the cache is written.
  TDetectionSplash splash(fileName);
  int codePage = -1;
  if (fileName.endsWith(QLatin1String("arabic.ini"), Qt::CaseInsensitive) ||
      fileName.endsWith(QLatin1String("AR.ini"), Qt::CaseInsensitive)) {
    codePage = cpArabic;
  } else {
    QByteArray bytes;
    try {
      // If the read fails, an empty buffer goes to the detector.
      bytes = readWholeFile(fileName, kMaxLanguageFileSize, TReadRule::Configuration);
    } catch (const std::exception&) {
      // Nothing to look at: detection fails and says so below.
    }
    QByteArray charset;
    // If no detector can be made, charset stays empty and maps to -1.
    if (uchardet_t detector = uchardet_new()) {
      uchardet_reset(detector);
      uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size()));
      uchardet_data_end(detector);
      charset = uchardet_get_charset(detector);
      uchardet_delete(detector);
    }
    codePage = charsetToCodePage(charset);
    // The detector of this system does not name the language it recognised.
    const QString language = QStringLiteral("unknown");
    const QString line = QStringLiteral("CharsetDetector: file %1 -> %2 (language: %3) CodePage: %4");
    if (codePage < 0) {
      logWarning(line.arg(fileName, QStringLiteral("FAILED ") + QString::fromLatin1(charset), language,
                          QString::number(codePage)));
    } else if (codePage > 0 && !isValidCodePage(codePage)) {
      logWarning(line.arg(fileName, QStringLiteral("INVALID ") + QString::fromLatin1(charset), language,
                          QString::number(codePage)));
    } else {
      logInfo(line.arg(fileName, QString::fromLatin1(charset), language, QString::number(codePage)));
    }
  }

  logInfo(QStringLiteral("saving language codepage to: ") + cacheFile);
  try {
    // The result is stored even when it is -1.
    cache.WriteString(QStringLiteral("CodePages"), key, QString::number(codePage));
    cache.UpdateFile();
  } catch (const std::exception& e) {
    logError(QStringLiteral("Cannot save the language codepage: "), &e);
  }
  return codePage;
}
