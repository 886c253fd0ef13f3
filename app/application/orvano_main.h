// The application's entry point, called by the host with the arguments after the program name.
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mervo {

void orvanoMain(const QStringList& arguments);

// Prepares what every later step needs; false stops the start.
QCoro::Task<bool> initOrvano();
// Creates the controllers, the window and the tray, and runs the root component. The arguments
// are only logged.
QCoro::Task<> runOrvano(QStringList arguments);

// The environment set-up step of initOrvano (true: set up); replaceable for tests and until the
// environment module provides it.
void setSetupEnvironmentStep(std::function<QCoro::Task<bool>()> step);

}  // namespace mervo
