// mervo2: creates the application, registers the plug-ins, hands over the arguments and runs
// the event loop until it is told to quit.
#include "application/orvano_main.h"
#include "functions/logger.h"
#include "orvano_plugin.h"
#include "platform/method_channel.h"
#include "signal_quit.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("mervo2"));
  quitOnTerminationSignals(application);
  mervo::Logger::addSink(std::make_shared<mervo::ConsoleLogSink>());

  OrvanoPluginRegisterWithRegistrar(&mervo::MethodChannelRegistry::instance());

  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  mervo::orvanoMain(arguments);
  const int code = QApplication::exec();
  // Before the application object goes: calls in flight, sleeps and services end here.
  mervo::shutdownOrvano();
  return code;
}
