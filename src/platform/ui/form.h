// Form editing: entry fields bound to record fields or state values, edited in place.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/runtime.h"

namespace platform {

enum class FieldType { kCharacter, kNumeric, kDate, kLogical };

struct FormField {
  int row = 0;
  int col = 0;
  std::string name;  // the record field or state value, told to hot-key procedures
  FieldType type = FieldType::kCharacter;
  int width = 10;    // characters shown; a picture template sets it to its own length
  int decimals = 0;  // numeric only
  // Functions ("@K" clears the field when the first key typed is a character, "@!" upper-cases
  // everything) then a template: "9" digit (and sign in numbers), "#" digit, blank or sign,
  // "!" any character upper-cased, "A" letter, "N" letter or digit, "X" or anything else: any.
  std::string picture;
  std::function<Value()> get;               // reads the bound value
  std::function<void(const Value&)> set;    // writes it; called each time the field is left
  std::function<bool(const Value&)> valid;  // condition; false keeps the cursor in the field
};

struct FormResult {
  int last_key = 0;      // the key that ended the form
  bool changed = false;  // some field was given a different value
  int field = 0;         // index of the field the form ended on
};

// Runs the form: shows every field in the enhanced colour, then edits from the first. Enter and
// Down go to the next field, Up to the previous one (neither leaves the form at its ends, except
// Enter on the last field); PgDn, Ctrl-W and leaving the last field accept; PgUp ends; Esc ends
// when the escape switch is on, without writing the field being edited. Every field is written
// when it is left. A date that is not valid in the current date format, or a field whose
// condition fails, keeps the cursor in its field.
FormResult ReadForm(Runtime& rt, std::vector<FormField>& fields);

// A field's value in display form, `width` characters (numbers right-aligned, dates in the
// current format, logicals T or F).
std::string FormatFieldValue(const FormField& field, const Value& value, DateFormat format);

}  // namespace platform
