// The JSON document of a received vector animation: ".tgs" files are gzip-compressed, plain
// ones are the JSON itself. Outside input: the inflated size is bounded, and an animation that
// names image files of its own (instead of carrying them inline) is refused, so that a sender
// cannot make the viewer open files on this machine.
#pragma once

#include <QByteArray>

#include <optional>

namespace mervo {

inline constexpr qsizetype kMaxVectorAnimationJsonBytes = 16 * 1024 * 1024;

std::optional<QByteArray> vectorAnimationJson(const QByteArray& fileBytes);

}  // namespace mervo
