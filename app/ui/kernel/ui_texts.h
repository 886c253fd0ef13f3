// The catalogue texts the shared screens read, with their English texts for as long as the
// installed catalogue lacks a key.
#pragma once

#include <QString>
#include <QStringView>

namespace mervo {

QString uiText(QStringView key);

}  // namespace mervo
