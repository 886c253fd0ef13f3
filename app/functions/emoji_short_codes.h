// The GitHub set of emoji short codes (":smile:"), generated from the pinned gemoji package.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace mervo {

// The emoji of a short code given without its colons; none for a name the set lacks.
std::optional<QString> emojiForShortCode(QStringView name);

}  // namespace mervo
