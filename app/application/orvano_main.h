// The application's entry point, called by the host with the arguments after the program name.
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class AppConfigurator;
class AppStateServices;
class Orvano;

// initOrvano, then runOrvano; a failed start ends the process with exit code 1.
void orvanoMain(const QStringList& arguments);
QCoro::Task<> startOrvano(QStringList arguments);

// Prepares what every later step needs; false stops the start.
QCoro::Task<bool> initOrvano();
// Creates the controllers, the window and the tray, and runs the root component. The arguments
// are only logged.
QCoro::Task<> runOrvano(QStringList arguments, std::shared_ptr<const AppConfigurator> configurator,
                        std::function<void()> registerMediaPlugins = {});
// runOrvano without window, tray and root component: the controllers and the start-up steps as
// the home page drives them, for a client without screens.
QCoro::Task<> runOrvanoWithoutScreens(QStringList arguments,
                                      std::shared_ptr<const AppConfigurator> configurator);

// The end of the program, after its event loop and before the application object goes: writes
// what the caches hold dirty (bounded), stops the message transport, cancels every gRPC call in
// flight, ends the sleeps, and runs the event loop until the coroutines behind them have ended (at
// most `bound`); then drops the long-lived services. Answers whether everything ended within the
// bound.
bool shutdownOrvano(std::chrono::milliseconds bound = std::chrono::seconds(2));

// The flags of the cloud-messaging and background-service starts; always false here.
bool useFirebase();
bool useBackgroundService();

// The environment set-up step of initOrvano; replaceable for tests.
void setSetupEnvironmentStep(std::function<QCoro::Task<bool>()> step);
// Where the stand-in home page gets the application password from; by default the preset of
// the environment.
void setApplicationPasswordSource(std::function<std::optional<QString>()> source);

// What runOrvano created; null before.
Orvano* rootComponent();
AppStateServices* appStateServices();
// True once the ready step has shown the window.
bool windowShown();

}  // namespace mervo
