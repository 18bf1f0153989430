// libcurl, loaded when the first FTP folder is watched. Linked in, it and the TLS, Kerberos, LDAP
// and SSH libraries it pulls in would cost every run of the program about 5 MB of memory, also
// where no FTP folder is ever watched.
#pragma once

#include <curl/curl.h>

struct TCurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);

  // Loads and initialises the library once (any thread; it stays loaded). Throws TException
  // with the reason when it cannot be had.
  static const TCurlLibrary& get();
};
