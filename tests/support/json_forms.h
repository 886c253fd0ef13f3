// Whether two JSON values are the same form: nlohmann's == takes 1 and 1u, or 1 and 1.0, for
// equal; a stored record does not.
#pragma once

#include "functions/json.h"

namespace mervo::test {

inline bool sameJsonForm(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.items().begin(), y = b.items().begin(); x != a.items().end(); ++x, ++y) {
      if (x.key() != y.key() || !sameJsonForm(x.value(), y.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameJsonForm(a[i], b[i])) return false;
    }
    return true;
  }
  // -0.0 and 0.0 differ as stored text.
  if (a.is_number_float()) return a.dump() == b.dump();
  return a == b;
}

}  // namespace mervo::test
