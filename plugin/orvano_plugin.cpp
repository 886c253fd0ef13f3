#include "orvano_plugin.h"

#include "platform/method_channel.h"

#include <QSysInfo>

extern "C" void OrvanoPluginRegisterWithRegistrar(mervo::MethodChannelRegistry* registry) {
  registry->registerChannel(
      QStringLiteral("orvano_plugin"),
      [](const QString& method, const QVariant&) -> std::optional<QVariant> {
        if (method != QLatin1String("getPlatformVersion")) return std::nullopt;
        return QVariant(QSysInfo::prettyProductName());
      });
}
