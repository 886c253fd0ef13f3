// Transliteration of accented and other non-ASCII Latin letters, ligatures, digraphs and the
// Russian Cyrillic letters into plain ASCII, for example to pick an avatar colour by letter.
#pragma once

#include <QString>

namespace mervo {

// Replaces each UTF-16 code unit found in the table by its ASCII text and keeps every other
// unit (combining marks, other scripts, surrogate halves) as it is.
QString latinize(const QString& text);

}  // namespace mervo
