// Fault: what went wrong, as a code. Code that decides what to do next looks at the fault; the
// description is the text people read (and the handlers show in capitals).
#pragma once

#include <cstdint>

namespace platform {

enum class Fault : uint8_t {
  kNone,
  // The descriptions the failure handlers receive.
  kTypeMismatch,
  kZeroDivide,
  kSubscriptRange,
  kExpressionError,
  kUndefinedIdentifier,
  kMissingExternal,
  kNotAnArray,
  kRunError,
  kDatabaseRequired,
  kLockRequired,
  kExclusiveRequired,
  kNumericOverflow,
  kIndexCorrupted,
  kZeroLengthKey,
  kOpenError,
  kPrinterError,
  kPrintFileError,
  // The table engine's own.
  kTableDamaged,
  kMemoDamaged,
  kWriteError,
  kIndexRequired,
  kIndexStale,  // an index whose entries are not the table's records
  // Described as kTableDamaged, with what can be done about it told apart:
  kTableShort,     // the header counts records the file does not hold: a repair mends it
  kSwapUndecided,  // an interrupted swap of files that cannot be finished without a choice
};

// The description of a fault, in lower case; empty for kNone.
constexpr const char* Describe(Fault f) {
  switch (f) {
    case Fault::kNone: return "";
    case Fault::kTypeMismatch: return "type mismatch";
    case Fault::kZeroDivide: return "zero divide";
    case Fault::kSubscriptRange: return "subscript range";
    case Fault::kExpressionError: return "expression error";
    case Fault::kUndefinedIdentifier: return "undefined identifier";
    case Fault::kMissingExternal: return "missing EXTERNAL";
    case Fault::kNotAnArray: return "not an array";
    case Fault::kRunError: return "RUN error";
    case Fault::kDatabaseRequired: return "database required";
    case Fault::kLockRequired: return "lock required";
    case Fault::kExclusiveRequired: return "exclusive required";
    case Fault::kNumericOverflow: return "field numeric overflow";
    case Fault::kIndexCorrupted: return "index file corrupted";
    case Fault::kZeroLengthKey: return "zero length index key";
    case Fault::kOpenError: return "open error";
    case Fault::kPrinterError: return "printer error";
    case Fault::kPrintFileError: return "print file write error";
    case Fault::kTableDamaged: return "table file damaged";
    case Fault::kMemoDamaged: return "memo file damaged";
    case Fault::kWriteError: return "write error";
    case Fault::kIndexRequired: return "index required";
    case Fault::kIndexStale: return "index entries differ from the table's records";
    case Fault::kTableShort: return "table file damaged";
    case Fault::kSwapUndecided: return "table file damaged";
  }
  return "";
}

}  // namespace platform
