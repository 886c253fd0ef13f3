// UTF-16 to UTF-8 that refuses what QString::toUtf8 would silently replace.
#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

namespace mervo {

// None for text that is not valid UTF-16 (an unpaired surrogate); a null text gives "".
std::optional<QByteArray> toUtf8Strict(QStringView text);

}  // namespace mervo
