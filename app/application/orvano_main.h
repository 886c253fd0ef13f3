// The application's entry point, called by the host with the arguments after the program name.
#pragma once

#include <QStringList>

namespace mervo {

void orvanoMain(const QStringList& arguments);

}  // namespace mervo
