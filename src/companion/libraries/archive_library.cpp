// libarchive's home: the functions backup and restore call, each forwarding to the library,
// which is mapped on the first call. Their prototypes are those of archive.h and
// archive_entry.h, so one that strays from its header's is a compile error here.
#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {

// Defines, under libarchive's own names and C linkage, the functions with which the program builds
// entries and reads and writes archives, so callers are written as if the library were linked in.
// A call passes its arguments unchanged to platform::HomeLibrary().Call, which is told the
// function as a template argument and its name as text. LoadArchive asks the same HomeLibrary to
// load and answers with a Status. The forwarders keep the library's return types and so cannot
// carry such a Status; a command therefore calls LoadArchive before it relies on them.
platform::Status LoadArchive() { return platform::HomeLibrary().Load(); }

}  // namespace companion

using platform::HomeLibrary;

extern "C" {

// The function's own name does double work: as the template argument it carries the prototype, and
// as __func__ it is the name handed to Call. A forwarder must therefore be spelled exactly like
// the library's function.
mode_t archive_entry_filetype(archive_entry* entry) {
  return HomeLibrary().Call<archive_entry_filetype>(__func__, entry);
}
// For entries made by archive_entry_new; one handed out by archive_read_next_header belongs to its
// archive and is not freed here.
void archive_entry_free(archive_entry* entry) {
  return HomeLibrary().Call<archive_entry_free>(__func__, entry);
}
archive_entry* archive_entry_new() { return HomeLibrary().Call<archive_entry_new>(__func__); }
const char* archive_entry_pathname(archive_entry* entry) {
  return HomeLibrary().Call<archive_entry_pathname>(__func__, entry);
}
void archive_entry_set_filetype(archive_entry* entry, unsigned int type) {
  return HomeLibrary().Call<archive_entry_set_filetype>(__func__, entry, type);
}
void archive_entry_set_mtime(archive_entry* entry, time_t seconds, long nanoseconds) {
  return HomeLibrary().Call<archive_entry_set_mtime>(__func__, entry, seconds, nanoseconds);
}
void archive_entry_set_pathname(archive_entry* entry, const char* name) {
  return HomeLibrary().Call<archive_entry_set_pathname>(__func__, entry, name);
}
// Permission bits alone; the kind of file is set apart, through archive_entry_set_filetype.
void archive_entry_set_perm(archive_entry* entry, mode_t perm) {
  return HomeLibrary().Call<archive_entry_set_perm>(__func__, entry, perm);
}
void archive_entry_set_size(archive_entry* entry, la_int64_t size) {
  return HomeLibrary().Call<archive_entry_set_size>(__func__, entry, size);
}
// Gives 0 for an entry whose size is unknown as well as for an empty file;
// archive_entry_size_is_set tells the two apart.
la_int64_t archive_entry_size(archive_entry* entry) {
  return HomeLibrary().Call<archive_entry_size>(__func__, entry);
}
int archive_entry_size_is_set(archive_entry* entry) {
  return HomeLibrary().Call<archive_entry_size_is_set>(__func__, entry);
}
const char* archive_error_string(archive* a) {
  return HomeLibrary().Call<archive_error_string>(__func__, a);
}
// Returns the bytes read, 0 at the end of the entry's data, or a negative code on failure, so the
// result must stay signed.
la_ssize_t archive_read_data(archive* a, void* buffer, size_t size) {
  return HomeLibrary().Call<archive_read_data>(__func__, a, buffer, size);
}
int archive_read_free(archive* a) { return HomeLibrary().Call<archive_read_free>(__func__, a); }
archive* archive_read_new() { return HomeLibrary().Call<archive_read_new>(__func__); }
// The entry stored through `entry` belongs to the archive and is overwritten by the next call.
int archive_read_next_header(archive* a, archive_entry** entry) {
  return HomeLibrary().Call<archive_read_next_header>(__func__, a, entry);
}
int archive_read_open_filename(archive* a, const char* filename, size_t block_size) {
  return HomeLibrary().Call<archive_read_open_filename>(__func__, a, filename, block_size);
}
// Filters and formats have to be enabled before the archive is opened.
int archive_read_support_filter_gzip(archive* a) {
  return HomeLibrary().Call<archive_read_support_filter_gzip>(__func__, a);
}
int archive_read_support_format_tar(archive* a) {
  return HomeLibrary().Call<archive_read_support_format_tar>(__func__, a);
}
int archive_write_add_filter_gzip(archive* a) {
  return HomeLibrary().Call<archive_write_add_filter_gzip>(__func__, a);
}
// Closing flushes what is still buffered, so a write error may show up first in this result.
int archive_write_close(archive* a) { return HomeLibrary().Call<archive_write_close>(__func__, a); }
la_ssize_t archive_write_data(archive* a, const void* data, size_t size) {
  return HomeLibrary().Call<archive_write_data>(__func__, a, data, size);
}
int archive_write_free(archive* a) { return HomeLibrary().Call<archive_write_free>(__func__, a); }
// Comes before the entry's archive_write_data calls; the size set in the entry limits how much
// data is taken.
int archive_write_header(archive* a, archive_entry* entry) {
  return HomeLibrary().Call<archive_write_header>(__func__, a, entry);
}
archive* archive_write_new() { return HomeLibrary().Call<archive_write_new>(__func__); }
// The library itself calls the three callbacks later and gives them `data` back, so what it points
// to must outlive the archive's closing.
int archive_write_open(archive* a, void* data, archive_open_callback* open,
                       archive_write_callback* write, archive_close_callback* close) {
  return HomeLibrary().Call<archive_write_open>(__func__, a, data, open, write, close);
}
// Not the commands' own: their tests write archives of other tools' making with it.
int archive_write_open_filename(archive* a, const char* file) {
  return HomeLibrary().Call<archive_write_open_filename>(__func__, a, file);
}
int archive_write_set_bytes_in_last_block(archive* a, int bytes) {
  return HomeLibrary().Call<archive_write_set_bytes_in_last_block>(__func__, a, bytes);
}
int archive_write_set_format_pax_restricted(archive* a) {
  return HomeLibrary().Call<archive_write_set_format_pax_restricted>(__func__, a);
}

// The one function of variable arguments: the message is formatted here and handed on whole.
void archive_set_error(archive* a, int error, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  // A va_list cannot be passed on to another function that takes `...`, so the text is made here.
  // vsnprintf cuts it at 511 characters and ends it with a zero.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The finished text goes as an argument of "%s": a message such as "50% done" would otherwise be
  // read as a format again. The cast passes a pointer rather than the array of 512.
  HomeLibrary().Call<archive_set_error>(__func__, a, error, "%s",
                                        static_cast<const char*>(message));
}

}  // extern "C"
