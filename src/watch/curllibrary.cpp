/*
 * Loads libcurl with dlopen on the first call of get(), resolves the functions the program uses
 * into a TCurlLibrary, and runs curl's global initialisation. The result is cached for every later
 * caller. A failed load throws and caches nothing, so the next call tries again.
 */
#include "watch/curllibrary.h"

#include <dlfcn.h>

#include <QString>
#include <memory>
#include <mutex>

#include "base/exception.h"

namespace {
constexpr const char* kLibrary = "libcurl.so.4";

QString loadError(const QString& reason) {
  return QStringLiteral("Cannot watch FTP folders: the curl library (%1) cannot be loaded: %2")
      .arg(QLatin1String(kLibrary), reason);
}
}  // namespace

const TCurlLibrary& TCurlLibrary::get() {
  // The mutex serialises the first load, so two threads cannot both dlopen and initialise. Later
  // calls still take the lock, then return the cached table.
  static std::mutex lock;
  static const TCurlLibrary* loaded = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (loaded) return *loaded;

  // RTLD_NOW resolves all of the library's symbols at load, so a broken installation fails here
  // rather than at a later call. RTLD_LOCAL keeps curl's symbols out of the global namespace.
  void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw TException(loadError(QString::fromLocal8Bit(::dlerror())));
  auto symbol = [handle](const char* name) {
    void* address = ::dlsym(handle, name);
    // The handle is closed before throwing. The partly filled table is freed by its unique_ptr as
    // the exception unwinds.
    if (!address) {
      const QString reason = QStringLiteral("%1 is missing").arg(QLatin1String(name));
      ::dlclose(handle);
      throw TException(loadError(reason));
    }
    return address;
  };
  auto library = std::make_unique<TCurlLibrary>();
  library->easy_init = reinterpret_cast<CURL* (*)()>(symbol("curl_easy_init"));
  library->easy_setopt = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(symbol("curl_easy_setopt"));
  library->easy_perform = reinterpret_cast<CURLcode (*)(CURL*)>(symbol("curl_easy_perform"));
  library->easy_cleanup = reinterpret_cast<void (*)(CURL*)>(symbol("curl_easy_cleanup"));
  library->easy_strerror = reinterpret_cast<const char* (*)(CURLcode)>(symbol("curl_easy_strerror"));
  library->easy_getinfo = reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(symbol("curl_easy_getinfo"));
  library->slist_append =
      reinterpret_cast<curl_slist* (*)(curl_slist*, const char*)>(symbol("curl_slist_append"));
  library->slist_free_all = reinterpret_cast<void (*)(curl_slist*)>(symbol("curl_slist_free_all"));
  // curl_global_init must run before the other curl functions and is not thread-safe, so it runs
  // here, once, under the lock.
  const auto globalInit = reinterpret_cast<CURLcode (*)(long)>(symbol("curl_global_init"));
  if (const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    ::dlclose(handle);
    throw TException(loadError(QStringLiteral("initialisation failed with error %1").arg(int(rc))));
  }
  loaded = library.release();  // kept for the life of the program, as the library is
  return *loaded;
}
