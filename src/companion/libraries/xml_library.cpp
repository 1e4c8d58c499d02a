// libxml2's home: the functions publish calls, each forwarding to the library, which is mapped
// on the first call. Their prototypes are those of libxml2's headers, so one that strays from
// its header's is a compile error here.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {

platform::Status LoadXml() { return platform::HomeLibrary().Load(); }

}  // namespace companion

using platform::HomeLibrary;

extern "C" {

xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc) {
  return HomeLibrary().Call<xmlDocGetRootElement>(__func__, doc);
}
void xmlFreeDoc(xmlDocPtr cur) { return HomeLibrary().Call<xmlFreeDoc>(__func__, cur); }
xmlChar* xmlNodeGetContent(const xmlNode* cur) {
  return HomeLibrary().Call<xmlNodeGetContent>(__func__, cur);
}
xmlDocPtr xmlReadMemory(const char* buffer, int size, const char* URL, const char* encoding,
                        int options) {
  return HomeLibrary().Call<xmlReadMemory>(__func__, buffer, size, URL, encoding, options);
}

// xmlFree is a variable of the library's, the function that frees what it allocated: here a
// function that calls the library's own.
static void FreeThroughLibrary(void* memory) {
  static const xmlFreeFunc real = *static_cast<xmlFreeFunc*>(HomeLibrary().Find("xmlFree"));
  real(memory);
}
xmlFreeFunc xmlFree = FreeThroughLibrary;

}  // extern "C"
