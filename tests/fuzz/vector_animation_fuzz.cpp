// Received vector animations (".tgs" stickers are gzip): inflating is bounded, and what is
// accepted is a JSON object within the bound.
#include "fuzz_target.h"

#include "functions/vector_animation_data.h"

#include <QJsonDocument>

MERVO_FUZZ_TARGET(vector_animation) {
  const auto json = mervo::vectorAnimationJson(mervo::fuzz::bytesOf(data, size));
  if (json) {
    MERVO_FUZZ_CHECK(json->size() <= mervo::kMaxVectorAnimationJsonBytes);
    MERVO_FUZZ_CHECK(QJsonDocument::fromJson(*json).isObject());
  }
}
