// libcurl's home: the functions publish calls, each forwarding to the library, which is mapped
// on the first call. Their prototypes are those of curl.h, so one that strays from its
// header's is a compile error here.
#include <curl/curl.h>

#include <cstdarg>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {

platform::Status LoadCurl() { return platform::HomeLibrary().Load(); }

}  // namespace companion

using platform::HomeLibrary;

extern "C" {

void curl_easy_cleanup(CURL* curl) { return HomeLibrary().Call<curl_easy_cleanup>(__func__, curl); }
char* curl_easy_escape(CURL* handle, const char* string, int length) {
  return HomeLibrary().Call<curl_easy_escape>(__func__, handle, string, length);
}
CURL* curl_easy_init(void) { return HomeLibrary().Call<curl_easy_init>(__func__); }
CURLcode curl_easy_perform(CURL* curl) {
  return HomeLibrary().Call<curl_easy_perform>(__func__, curl);
}
void curl_easy_reset(CURL* curl) { return HomeLibrary().Call<curl_easy_reset>(__func__, curl); }
const char* curl_easy_strerror(CURLcode code) {
  return HomeLibrary().Call<curl_easy_strerror>(__func__, code);
}
char* curl_easy_unescape(CURL* handle, const char* string, int length, int* outlength) {
  return HomeLibrary().Call<curl_easy_unescape>(__func__, handle, string, length, outlength);
}
void curl_free(void* p) { return HomeLibrary().Call<curl_free>(__func__, p); }
curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  return HomeLibrary().Call<curl_slist_append>(__func__, list, data);
}
void curl_slist_free_all(curl_slist* list) {
  return HomeLibrary().Call<curl_slist_free_all>(__func__, list);
}
void curl_url_cleanup(CURLU* handle) {
  return HomeLibrary().Call<curl_url_cleanup>(__func__, handle);
}
CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return HomeLibrary().Call<curl_url_get>(__func__, handle, what, part, flags);
}
CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return HomeLibrary().Call<curl_url_set>(__func__, handle, what, part, flags);
}
CURLU* curl_url(void) { return HomeLibrary().Call<curl_url>(__func__); }

// The two functions of variable arguments take one argument after the option, of the type the
// option's number says (curl.h numbers each kind from its own base); it is read as that type
// and handed on.
//
// Their last named parameter is an enum, which is passed as the int it is promoted to: va_start
// after it is what libcurl's own C does, and holds wherever the enum is an int, as here.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = HomeLibrary().Call<curl_easy_setopt>(__func__, curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT || option >= CURLOPTTYPE_BLOB) {
    rc = HomeLibrary().Call<curl_easy_setopt>(__func__, curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    rc = HomeLibrary().Call<curl_easy_setopt>(__func__, curl, option, va_arg(args, Function));
  } else {
    rc = HomeLibrary().Call<curl_easy_setopt>(__func__, curl, option, va_arg(args, curl_off_t));
  }
  va_end(args);
  return rc;
}

// Every answer is written through the pointer that follows the kind of information.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* answer = va_arg(args, void*);
  va_end(args);
  return HomeLibrary().Call<curl_easy_getinfo>(__func__, curl, info, answer);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // extern "C"
