#include "model/feed.h"

namespace mervo {

namespace {
const Logger logger(QStringLiteral("Feed"));
}

Feed::Feed(QString guid) : OrvObject(std::move(guid), &logger) {}

}  // namespace mervo
