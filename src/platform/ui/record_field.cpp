// Form fields bound to a work area's current record.
#include "platform/ui/record_field.h"

#include "platform/db/work_areas.h"

namespace platform {

FormField RecordField(Runtime& rt, int area, int row, int col, std::string name, FieldType type,
                      int width, std::string picture, int decimals) {
  FormField f;
  f.row = row;
  f.col = col;
  // Copied rather than moved, because both functions below capture `name` as well.
  f.name = name;
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  f.picture = std::move(picture);
  // Holds the runtime by reference, so it must outlive the field; area and name are copies. The
  // value is read before the earlier area is selected again.
  f.get = [&rt, area, name] {
    WorkAreas& db = rt.db();
    int before = db.selected();
    db.Select(area);
    Value v = db.Get(name);
    db.Select(before);
    return v;
  };
  f.set = [&rt, area, name](const Value& v) {
    WorkAreas& db = rt.db();
    int before = db.selected();
    db.Select(area);
    db.Replace(name, v);
    db.Select(before);
  };
  return f;
}

}  // namespace platform
