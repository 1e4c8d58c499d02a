// libxml2's home: the functions publish calls, each forwarding to the library, which is mapped
// on the first call. Their prototypes are those of libxml2's headers, so one that strays from
// its header's is a compile error here.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {
namespace {

// QB_LIBRARY_FILE and QB_LIBRARY_PACKAGE come from the build (cmake/loaded_libraries.cmake).
platform::LazyLibrary& Xml() {
  static platform::LazyLibrary library(QB_LIBRARY_FILE, QB_LIBRARY_PACKAGE);
  return library;
}

}  // namespace

platform::Status LoadXml() { return Xml().Load(); }

}  // namespace companion

using companion::Xml;

extern "C" {

xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc) {
  return Xml().Call<xmlDocGetRootElement>(__func__, doc);
}
void xmlFreeDoc(xmlDocPtr cur) { return Xml().Call<xmlFreeDoc>(__func__, cur); }
xmlChar* xmlNodeGetContent(const xmlNode* cur) {
  return Xml().Call<xmlNodeGetContent>(__func__, cur);
}
xmlDocPtr xmlReadMemory(const char* buffer, int size, const char* URL, const char* encoding,
                        int options) {
  return Xml().Call<xmlReadMemory>(__func__, buffer, size, URL, encoding, options);
}

// xmlFree is a variable of the library's, the function that frees what it allocated: here a
// function that calls the library's own.
static void FreeThroughLibrary(void* memory) {
  static const xmlFreeFunc real = *static_cast<xmlFreeFunc*>(Xml().Find("xmlFree"));
  real(memory);
}
xmlFreeFunc xmlFree = FreeThroughLibrary;

}  // extern "C"
