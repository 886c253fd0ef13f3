// Moves a file over another one in one step, replacing the target when it exists (QFile::rename
// refuses to replace, and so does a plain rename on Windows).
#pragma once

#include <QString>

namespace mervo {

// False (and the source left in place) when the move fails; both paths should be on one volume.
bool replaceFile(const QString& source, const QString& target);

}  // namespace mervo
