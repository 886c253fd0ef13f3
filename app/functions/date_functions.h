// Date and time texts.
#pragma once

#include "functions/date_time.h"

#include <QString>

namespace mervo {

// The fixed machine form "yyyy-MM-dd HH:mm:ss.SSS+hh00" of the local time (ASCII digits, any
// locale). The offset is in whole hours truncated toward zero; its minutes are not written, so
// +5:30 gives +0500 and -3:30 gives -0300.
QString ovDateTimeToTorvik(const DateTime& time);

}  // namespace mervo
