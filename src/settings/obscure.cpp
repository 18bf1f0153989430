/*
 * Implements text obscuring with libgcrypt: the public calls pick a passphrase, turn the text into
 * UTF-8, run it through a per-thread Blowfish cipher that is rebuilt only when the passphrase
 * changes, and wrap the result in Base64. Unobscuring reverses these steps and rejects input that
 * is not ASCII Base64 or whose deciphered bytes are not valid UTF-8. Every libgcrypt failure
 * becomes a TException naming the step that failed.
 */
#include "settings/obscure.h"

#include <gcrypt.h>

#include <QStringDecoder>
#include <cstring>
#include <memory>

#include "base/exception.h"

namespace {

const char* const kEnvironmentKey = "TOLVANE_OBSCURE_KEY";

// Runs once per process through the static initializer; when the library was not already
// initialized elsewhere, it checks the version, disables secure memory, then declares
// initialization finished.
void initGcrypt() {
  static const bool done = [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  (void)done;
}

[[noreturn]] void cipherError(const char* step, gcry_error_t err) {
  throw TException(QStringLiteral("Obscuring failed (%1): %2")
                       .arg(QLatin1String(step), QString::fromUtf8(gcry_strerror(err))));
}

// Owns one libgcrypt cipher handle and closes it on destruction; copying is disabled so no handle
// is closed twice.
class TCipher final {
 public:
  explicit TCipher(int mode) {
    if (gcry_error_t err = gcry_cipher_open(&FHandle, GCRY_CIPHER_BLOWFISH, mode, 0))
      cipherError("open", err);
  }
  ~TCipher() { gcry_cipher_close(FHandle); }
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  gcry_cipher_hd_t FHandle = nullptr;
};

// Blowfish in CFB mode with 8-bit feedback, keyed with SHA-1 of the passphrase as UTF-16LE, the
// initial vector being the encryption of a zero block under the same key. The key schedule is
// costly, so each thread keeps its cipher for the last passphrase and only resets the vector.
struct TKeyedCipher {
  QString passphrase;
  std::unique_ptr<TCipher> cfb;
  unsigned char iv[8] = {};
};

TKeyedCipher& keyedCipher(const QString& passphrase) {
  thread_local TKeyedCipher cache;
  if (cache.cfb && cache.passphrase == passphrase) return cache;
  // Dropping the old cipher first means a failure below leaves no cipher cached, so the next call
  // rebuilds it instead of reusing one keyed for another passphrase.
  cache.cfb.reset();
  QByteArray utf16le;
  utf16le.reserve(passphrase.size() * 2);
  // Low byte then high byte of each UTF-16 code unit, e.g. 'A' (0x0041) gives 0x41 0x00.
  for (QChar c : passphrase) {
    utf16le.append(char(c.unicode() & 0xFF));
    utf16le.append(char(c.unicode() >> 8));
  }
  unsigned char key[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, key, utf16le.constData(), size_t(utf16le.size()));
  unsigned char iv[8] = {};
  {
    // A temporary ECB handle enciphers the zero block in place to make the vector and closes at
    // the end of this block.
    TCipher ecb(GCRY_CIPHER_MODE_ECB);
    if (gcry_error_t err = gcry_cipher_setkey(ecb.FHandle, key, sizeof key)) cipherError("key", err);
    if (gcry_error_t err = gcry_cipher_encrypt(ecb.FHandle, iv, sizeof iv, nullptr, 0))
      cipherError("vector", err);
  }
  auto cfb = std::make_unique<TCipher>(GCRY_CIPHER_MODE_CFB8);
  if (gcry_error_t err = gcry_cipher_setkey(cfb->FHandle, key, sizeof key)) cipherError("key", err);
  // The cache is filled only after both handles succeeded.
  std::memcpy(cache.iv, iv, sizeof iv);
  cache.passphrase = passphrase;
  cache.cfb = std::move(cfb);
  return cache;
}

QByteArray cipher(const QByteArray& data, const QString& passphrase, bool encrypt) {
  initGcrypt();
  QByteArray out = data;
  // Empty input returns before any key work; CFB keeps the length, so 5 bytes in give 5 bytes out.
  if (out.isEmpty()) return out;
  TKeyedCipher& c = keyedCipher(passphrase);
  // Every text starts from the same vector.
  if (gcry_error_t err = gcry_cipher_setiv(c.cfb->FHandle, c.iv, sizeof c.iv)) cipherError("vector", err);
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  const gcry_error_t err = encrypt ? gcry_cipher_encrypt(c.cfb->FHandle, p, size_t(out.size()), nullptr, 0)
                                   : gcry_cipher_decrypt(c.cfb->FHandle, p, size_t(out.size()), nullptr, 0);
  if (err) cipherError(encrypt ? "encrypt" : "decrypt", err);
  return out;
}

}  // namespace

QString defaultObscurePassphrase() {
  return QStringLiteral("Tolvane obscuring passphrase, shared by the writer and the reader #1");
}

QString obscurePassphrase() {
  // An empty variable counts as unset.
  const QString fromEnvironment = qEnvironmentVariable(kEnvironmentKey);
  return fromEnvironment.isEmpty() ? defaultObscurePassphrase() : fromEnvironment;
}

QString ObscureText(const QString& text) { return ObscureText(text, obscurePassphrase()); }
QString UnobscureText(const QString& text) { return UnobscureText(text, obscurePassphrase()); }

QString ObscureText(const QString& text, const QString& passphrase) {
  if (text.isEmpty()) return {};
  // "abc" gives 3 UTF-8 bytes, 3 enciphered bytes and 4 Base64 characters.
  return QString::fromLatin1(cipher(text.toUtf8(), passphrase, true).toBase64());
}

QString UnobscureText(const QString& text, const QString& passphrase) {
  if (text.isEmpty()) return {};
  const auto decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  bool ascii = true;
  // Any character at or above 0x80 is rejected, whatever toLatin1 made of it.
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (!ascii || decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
    throw TException(QStringLiteral("Cannot unobscure \"%1\": not a Base64 text").arg(text.left(64)));
  const QByteArray plain = cipher(decoded.decoded, passphrase, false);
  // The stateless decoder reports an error for any invalid or truncated UTF-8 sequence; that error
  // is the only check on the passphrase, so bytes that happen to decode are returned.
  auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString result = toUtf16(plain);
  if (toUtf16.hasError())
    throw TException(
        QStringLiteral("Cannot unobscure \"%1\": wrong passphrase or damaged text").arg(text.left(64)));
  return result;
}
