// Taking over a file dropped onto a chat: a copy of the item's bytes in a folder of its own in
// the cache directory, so that items of one name never share a file.
#pragma once

#include "platform/drop_item_reader.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo::drag_and_drop_functions {

// The last path segment of a suggested name; none for an empty one, "." and "..".
std::optional<QString> dropBaseName(const QString& name);

// The copy's path; none when the item has no file or copying failed. Raises the reader's error
// (DropReadError) when its stream cannot be taken.
QCoro::Task<std::optional<QString>> copyFileToTemp(DropItemReader* reader,
                                                   std::optional<QString> fileName = std::nullopt);

}  // namespace mervo::drag_and_drop_functions
