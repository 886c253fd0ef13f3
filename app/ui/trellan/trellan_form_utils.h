// Small value rules the module's details and forms share: how a moment and a budget read.
#pragma once

#include "functions/date_time.h"
#include "model/trellan/trellan_number.h"

#include <QString>

#include <optional>

namespace mervo::trellan {

// Local time as "dd.MM.yyyy HH:mm"; the year with all its digits.
QString formatDate(const DateTime& moment);

// A typed budget: commas read as full stops; an integer stays an integer. Nothing for an empty
// text, letters, several separators or a value that is not finite.
std::optional<TrellanNumber> tryParseBudget(const QString& text);

// Two decimals after a full stop, no grouping, then " €".
QString formatBudget(const TrellanNumber& budget);

}  // namespace mervo::trellan
