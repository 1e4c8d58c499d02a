// The type of a filter a work area honours: a predicate over the record it looks at
// (filters.h defines RecordView and the ready-made filters).
#pragma once

#include <functional>

namespace platform {

class RecordView;
using Filter = std::function<bool(const RecordView&)>;

}  // namespace platform
