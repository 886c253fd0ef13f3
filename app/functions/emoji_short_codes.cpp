/*
 * Finds the emoji of a short code by binary search in a table compiled into the program.
 */
#include "functions/emoji_short_codes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace mervo {
namespace {

struct ShortCode {
  std::string_view name;
  const char* emoji;
};

constexpr ShortCode kShortCodes[] = {
#include "generated/emoji_short_codes.inc"
};

}  // namespace

std::optional<QString> emojiForShortCode(QStringView name) {
  const QByteArray key = name.toUtf8();
  const std::string_view wanted(key.constData(), size_t(key.size()));
  // The table must be sorted by name in byte order. lower_bound gives the first name not below the
  // wanted one, so equality is still tested.
  const auto found =
      std::lower_bound(std::begin(kShortCodes), std::end(kShortCodes), wanted,
                       [](const ShortCode& code, std::string_view n) { return code.name < n; });
  if (found == std::end(kShortCodes) || found->name != wanted) return std::nullopt;
  return QString::fromUtf8(found->emoji);
}

}  // namespace mervo
