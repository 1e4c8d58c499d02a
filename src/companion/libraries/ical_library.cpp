// libical's home: the functions the companion calls, each forwarding to the library, which is
// mapped on the first call. Their prototypes are those of libical's header, so one that strays
// from its header's is a compile error here.
#include <libical/ical.h>

#include "companion/libraries/loaded_libraries.h"
#include "platform/dos/lazy_library.h"

namespace companion {

// Defines, under libical's own names and C linkage, the functions with which the program parses,
// walks, builds and prints iCalendar components. Each hands its arguments unchanged to
// platform::HomeLibrary().Call together with its own name, and LoadIcal asks the same HomeLibrary
// to load and reports the outcome as a Status. The objects passed through are the library's, so
// its ownership rules hold for callers: components own what has been added to them, and strings
// are freed or left alone according to the function that gave them.
platform::Status LoadIcal() { return platform::HomeLibrary().Load(); }

}  // namespace companion

using platform::HomeLibrary;

extern "C" {

// The parent takes over the child and frees it with itself, so the caller must not free the child
// afterwards.
void icalcomponent_add_component(icalcomponent* parent, icalcomponent* child) {
  return HomeLibrary().Call<icalcomponent_add_component>(__func__, parent, child);
}
// The component owns the property from here on, as with icalcomponent_add_component.
void icalcomponent_add_property(icalcomponent* component, icalproperty* property) {
  return HomeLibrary().Call<icalcomponent_add_property>(__func__, component, property);
}
// The `_r` form returns a buffer of the caller's own, to be released with icalmemory_free_buffer.
char* icalcomponent_as_ical_string_r(icalcomponent* component) {
  return HomeLibrary().Call<icalcomponent_as_ical_string_r>(__func__, component);
}
// The library calls `callback` directly for each occurrence between `start` and `end`, and hands
// `callback_data` back to it untouched.
void icalcomponent_foreach_recurrence(icalcomponent* comp, icaltimetype start, icaltimetype end,
                                      void (*callback)(icalcomponent* comp, icaltime_span* span,
                                                       void* data),
                                      void* callback_data) {
  return HomeLibrary().Call<icalcomponent_foreach_recurrence>(__func__, comp, start, end, callback,
                                                              callback_data);
}
// Frees the whole tree below the component too, so pointers to its properties and children end
// here.
void icalcomponent_free(icalcomponent* component) {
  return HomeLibrary().Call<icalcomponent_free>(__func__, component);
}
// An event may give a DURATION in place of a DTEND; libical then works the end out from the start.
icaltimetype icalcomponent_get_dtend(icalcomponent* comp) {
  return HomeLibrary().Call<icalcomponent_get_dtend>(__func__, comp);
}
icaltimetype icalcomponent_get_dtstart(icalcomponent* comp) {
  return HomeLibrary().Call<icalcomponent_get_dtstart>(__func__, comp);
}
icalcomponent* icalcomponent_get_first_component(icalcomponent* component,
                                                 icalcomponent_kind kind) {
  return HomeLibrary().Call<icalcomponent_get_first_component>(__func__, component, kind);
}
// Sets the cursor that icalcomponent_get_next_property moves on. The cursor is kept in the
// component, so two walks over the properties of one component cannot be nested.
icalproperty* icalcomponent_get_first_property(icalcomponent* component, icalproperty_kind kind) {
  return HomeLibrary().Call<icalcomponent_get_first_property>(__func__, component, kind);
}
// Goes on from the component's cursor and returns null when no further property of this kind is
// left.
icalproperty* icalcomponent_get_next_property(icalcomponent* component, icalproperty_kind kind) {
  return HomeLibrary().Call<icalcomponent_get_next_property>(__func__, component, kind);
}
icaltime_span icalcomponent_get_span(icalcomponent* comp) {
  return HomeLibrary().Call<icalcomponent_get_span>(__func__, comp);
}
icalproperty_status icalcomponent_get_status(icalcomponent* comp) {
  return HomeLibrary().Call<icalcomponent_get_status>(__func__, comp);
}
// Null when the event has no SUMMARY; otherwise the text belongs to the component and must not be
// freed.
const char* icalcomponent_get_summary(icalcomponent* comp) {
  return HomeLibrary().Call<icalcomponent_get_summary>(__func__, comp);
}
// Looks the identifier up among the component's own time zones and returns null when it is not
// there.
icaltimezone* icalcomponent_get_timezone(icalcomponent* comp, const char* tzid) {
  return HomeLibrary().Call<icalcomponent_get_timezone>(__func__, comp, tzid);
}
icalcomponent_kind icalcomponent_isa(const icalcomponent* component) {
  return HomeLibrary().Call<icalcomponent_isa>(__func__, component);
}
icalcomponent* icalcomponent_new(icalcomponent_kind kind) {
  return HomeLibrary().Call<icalcomponent_new>(__func__, kind);
}
// Copies the whole tree; the copy has no parent and belongs to the caller.
icalcomponent* icalcomponent_new_clone(icalcomponent* component) {
  return HomeLibrary().Call<icalcomponent_new_clone>(__func__, component);
}
icalcomponent* icalcomponent_new_vcalendar() {
  return HomeLibrary().Call<icalcomponent_new_vcalendar>(__func__);
}
icalcomponent* icalcomponent_new_vevent() {
  return HomeLibrary().Call<icalcomponent_new_vevent>(__func__);
}
// Sets the upward link alone: the component does not appear among the parent's children, as it
// does after icalcomponent_add_component.
void icalcomponent_set_parent(icalcomponent* component, icalcomponent* parent) {
  return HomeLibrary().Call<icalcomponent_set_parent>(__func__, component, parent);
}
void icalmemory_free_buffer(void* buf) {
  return HomeLibrary().Call<icalmemory_free_buffer>(__func__, buf);
}
// Ends the life of the temporary strings libical hands out from its ring of buffers, such as those
// of icalproperty_get_value_as_string. Buffers from the `_r` functions are not touched.
void icalmemory_free_ring() { return HomeLibrary().Call<icalmemory_free_ring>(__func__); }
const char* icalparameter_get_tzid(const icalparameter* value) {
  return HomeLibrary().Call<icalparameter_get_tzid>(__func__, value);
}
// Takes one content line at a time. The result is null until a line completes the outermost
// component, which then belongs to the caller.
icalcomponent* icalparser_add_line(icalparser* parser, char* str) {
  return HomeLibrary().Call<icalparser_add_line>(__func__, parser, str);
}
void icalparser_free(icalparser* parser) {
  return HomeLibrary().Call<icalparser_free>(__func__, parser);
}
icalparser_state icalparser_get_state(icalparser* parser) {
  return HomeLibrary().Call<icalparser_get_state>(__func__, parser);
}
icalparser* icalparser_new() { return HomeLibrary().Call<icalparser_new>(__func__); }
// Returns null when no component is found; several components side by side come back under one
// enclosing root component.
icalcomponent* icalparser_parse_string(const char* str) {
  return HomeLibrary().Call<icalparser_parse_string>(__func__, str);
}
// As with the component's `_r` form, the caller releases the result with icalmemory_free_buffer.
char* icalproperty_as_ical_string_r(icalproperty* prop) {
  return HomeLibrary().Call<icalproperty_as_ical_string_r>(__func__, prop);
}
icalparameter* icalproperty_get_first_parameter(icalproperty* prop, icalparameter_kind kind) {
  return HomeLibrary().Call<icalproperty_get_first_parameter>(__func__, prop, kind);
}
// The rule is returned as a whole structure, so the header compiled against and the library mapped
// must agree on its layout. The same holds for the icaltimetype values passed here.
icalrecurrencetype icalproperty_get_rrule(const icalproperty* prop) {
  return HomeLibrary().Call<icalproperty_get_rrule>(__func__, prop);
}
icalvalue* icalproperty_get_value(const icalproperty* prop) {
  return HomeLibrary().Call<icalproperty_get_value>(__func__, prop);
}
// The text lives in libical's ring of buffers and is reused later, so it has to be copied if it is
// kept.
const char* icalproperty_get_value_as_string(const icalproperty* prop) {
  return HomeLibrary().Call<icalproperty_get_value_as_string>(__func__, prop);
}
// The parser records a line it could not take as an error property in the tree; this reads its
// text.
const char* icalproperty_get_xlicerror(const icalproperty* prop) {
  return HomeLibrary().Call<icalproperty_get_xlicerror>(__func__, prop);
}
// Like the other icalproperty_new functions, returns a property that the caller owns until it is
// added to a component.
icalproperty* icalproperty_new_calscale(const char* v) {
  return HomeLibrary().Call<icalproperty_new_calscale>(__func__, v);
}
icalproperty* icalproperty_new_description(const char* v) {
  return HomeLibrary().Call<icalproperty_new_description>(__func__, v);
}
// In iCalendar an event's end is exclusive: an all-day event covering the 2nd to the 4th has the
// 5th as its DTEND.
icalproperty* icalproperty_new_dtend(icaltimetype v) {
  return HomeLibrary().Call<icalproperty_new_dtend>(__func__, v);
}
icalproperty* icalproperty_new_dtstamp(icaltimetype v) {
  return HomeLibrary().Call<icalproperty_new_dtstamp>(__func__, v);
}
icalproperty* icalproperty_new_dtstart(icaltimetype v) {
  return HomeLibrary().Call<icalproperty_new_dtstart>(__func__, v);
}
icalproperty* icalproperty_new_prodid(const char* v) {
  return HomeLibrary().Call<icalproperty_new_prodid>(__func__, v);
}
icalproperty* icalproperty_new_summary(const char* v) {
  return HomeLibrary().Call<icalproperty_new_summary>(__func__, v);
}
icalproperty* icalproperty_new_transp(icalproperty_transp v) {
  return HomeLibrary().Call<icalproperty_new_transp>(__func__, v);
}
icalproperty* icalproperty_new_uid(const char* v) {
  return HomeLibrary().Call<icalproperty_new_uid>(__func__, v);
}
icalproperty* icalproperty_new_version(const char* v) {
  return HomeLibrary().Call<icalproperty_new_version>(__func__, v);
}
// Negative, zero or positive as `a` is before, equal to or after `b`; times in different zones are
// compared as moments in UTC.
int icaltime_compare(const icaltimetype a, const icaltimetype b) {
  return HomeLibrary().Call<icaltime_compare>(__func__, a, b);
}
icaltimetype icaltime_current_time_with_zone(const icaltimezone* zone) {
  return HomeLibrary().Call<icaltime_current_time_with_zone>(__func__, zone);
}
// True for a value that is a day without a time of day, the form all-day events use.
int icaltime_is_date(const icaltimetype t) {
  return HomeLibrary().Call<icaltime_is_date>(__func__, t);
}
// Getters such as icalcomponent_get_dtstart answer a missing property with a null time rather than
// a failure, so this is the test for "not there".
int icaltime_is_null_time(const icaltimetype t) {
  return HomeLibrary().Call<icaltime_is_null_time>(__func__, t);
}
int icaltime_is_valid_time(const icaltimetype t) {
  return HomeLibrary().Call<icaltime_is_valid_time>(__func__, t);
}
icaltimetype icaltime_null_date() { return HomeLibrary().Call<icaltime_null_date>(__func__); }
// A zone built into the library: shared, and never freed by the caller.
icaltimezone* icaltimezone_get_utc_timezone() {
  return HomeLibrary().Call<icaltimezone_get_utc_timezone>(__func__);
}
// Changes the value in place, and so also the property and component that hold it.
void icalvalue_set_date(icalvalue* value, icaltimetype v) {
  return HomeLibrary().Call<icalvalue_set_date>(__func__, value, v);
}
void icalvalue_set_text(icalvalue* value, const char* v) {
  return HomeLibrary().Call<icalvalue_set_text>(__func__, value, v);
}

}  // extern "C"
