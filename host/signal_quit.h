// Ends the event loop cleanly on SIGINT and SIGTERM.
#pragma once

class QCoreApplication;

void quitOnTerminationSignals(QCoreApplication& application);
