/*
 * Constructs a feed as an OrvObject that logs through feedLogger.
 */
#include "model/feed.h"

namespace mervo {

namespace {
const Logger feedLogger(QStringLiteral("Feed"));
}

Feed::Feed(QString guid) : OrvObject(std::move(guid), &feedLogger) {}

}  // namespace mervo
