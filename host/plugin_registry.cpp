/*
 * Runs a fixed table of registrar names and registration functions against the method channels.
 * The loop hands each row to the registry, which notes the name and calls the function at once
 * with the channels it was built on. The "OrvanoPluginCApi" row opens its channel here; the other
 * rows do nothing or log why they are skipped, yet their names are recorded all the same.
 */
#include "plugin_registry.h"

#include "functions/logger.h"
#include "orvano_plugin.h"
#include "platform/method_channel.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("Host"));

// Served by a platform layer of the application, which registers itself.
void byPlatformLayer(MethodChannelRegistry&) {}

PluginRegistry::Registration skipped(const QString& name, const QString& reason) {
  // Captures both texts by value, because the function runs after the temporaries they were passed
  // as are gone.
  return [name, reason](MethodChannelRegistry&) {
    logger.fine(QStringLiteral("registerAllPlugins: ") + name + QStringLiteral(" skipped: ") +
                reason);
  };
}

// Turns the registry's reference into the pointer that the C entry point takes.
void registerOrvanoPlugin(MethodChannelRegistry& channels) {
  OrvanoPluginCApiRegisterWithRegistrar(&channels);
}

}  // namespace

void PluginRegistry::registerPlugin(const QString& registrarName,
                                    const Registration& registration) {
  // The name goes in before the call, so it is listed whatever the registration does. No check for
  // duplicates: a name registered twice is listed twice.
  _names << registrarName;
  registration(_channels);
}

void registerAllPlugins(PluginRegistry& registry) {
  const QString noCounterpart = QStringLiteral("no counterpart under Qt");
  // The rows run from top to bottom, so their order here is the order that registrarNames()
  // returns.
  const struct Row {
    const char* name;
    PluginRegistry::Registration registration;
  } rows[] = {
      {"AppLinksPlugin", byPlatformLayer},
      {"OrvanoPluginCApi", registerOrvanoPlugin},
      {"ConnectivityPlugin", byPlatformLayer},
      {"WebViewWindowPlugin", byPlatformLayer},
      {"EmojiPickerPlugin", byPlatformLayer},
      {"FileDialogPlugin", byPlatformLayer},
      {"CloudMessagingCorePlugin",
       skipped(QStringLiteral("CloudMessagingCorePlugin"),
               QStringLiteral("its messaging is not initialised on this platform"))},
      {"SleepEventsPlugin", byPlatformLayer},
      {"InAppWebViewPlugin", byPlatformLayer},
      {"SecureStoragePlugin", byPlatformLayer},
      {"VideoPlayerPlugin", byPlatformLayer},
      {"PictureGalleryPlugin", byPlatformLayer},
      {"EngineContextPlugin", skipped(QStringLiteral("EngineContextPlugin"), noCounterpart)},
      {"AudioPlayerPlugin", byPlatformLayer},
      {"LocalAuthenticationPlugin", byPlatformLayer},
      {"LocationPlugin", byPlatformLayer},
      {"MediaLibrariesPlugin", skipped(QStringLiteral("MediaLibrariesPlugin"), noCounterpart)},
      {"PermissionsPlugin", byPlatformLayer},
      {"AudioRecorderPlugin", byPlatformLayer},
      {"ScreenBrightnessPlugin", byPlatformLayer},
      {"ScreenInfoPlugin", byPlatformLayer},
      {"SharePlugin", byPlatformLayer},
      {"DragAndDropPlugin", byPlatformLayer},
      {"SystemTrayPlugin", byPlatformLayer},
      {"UrlLauncherPlugin", byPlatformLayer},
      {"WindowManagerPlugin", byPlatformLayer},
      {"NotificationsPlugin", byPlatformLayer},
  };
  for (const Row& row : rows)
    registry.registerPlugin(QString::fromLatin1(row.name), row.registration);
}

}  // namespace mervo
