/*
 * Works through the text one UTF-16 unit at a time. Each unit is looked up by binary search in a
 * generated table, whose order is checked at compile time, and is either replaced by the table's
 * text or copied as it is.
 */
#include "functions/latinize.h"

#include <algorithm>
#include <iterator>

namespace mervo {
namespace {

struct LatinizeEntry {
  char16_t key;
  const char* value;
};

constexpr LatinizeEntry kLatinTable[] = {
#include "generated/latinize_table.inc"
};

constexpr bool isLatinTableSorted() {
  for (std::size_t i = 1; i < std::size(kLatinTable); ++i) {
    if (kLatinTable[i - 1].key >= kLatinTable[i].key) return false;
  }
  return true;
}
static_assert(isLatinTableSorted(), "the generated table must be sorted by key without duplicates");

// Every key lies above this: plain ASCII and the Latin-1 controls and symbols pass untouched.
constexpr char16_t kFirstKey = kLatinTable[0].key;

const char* lookup(char16_t unit) {
  if (unit < kFirstKey) return nullptr;
  const auto* it = std::lower_bound(std::begin(kLatinTable), std::end(kLatinTable), unit,
                                    [](const LatinizeEntry& e, char16_t k) { return e.key < k; });
  // lower_bound gives the first key not below the unit, so a unit missing from the table lands on
  // a larger key or on the end. Both must be ruled out before the value is read.
  return it != std::end(kLatinTable) && it->key == unit ? it->value : nullptr;
}

}  // namespace

QString latinize(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (const char* value = lookup(c.unicode())) {
      out.append(QLatin1StringView(value));
    } else {
      out.append(c);
    }
  }
  return out;
}

}  // namespace mervo
