// The real owners behind the messaging engine's remaining ports: the settings store, the chat
// controller, the device manager and the group and user-status services for the processors;
// the settings for forwards, notifications and calls; and the configuration the model reads.
#pragma once

#include <memory>

namespace mervo {

class ConfigurationSource;

// The model's ConfigurationSource over ApplicationConfiguration and the file-type table.
std::shared_ptr<ConfigurationSource> makeConfigurationSource();

// Installs the processors' settings, chats and services, the outgoing processor's settings and
// the notification and call managers' services; keeps the ports installed elsewhere.
void installMessagingServices();
// The chat controller, from the moment something makes it, as the list models' and the codec's
// chat source (part of installMessagingServices).
void installChatControllerSources();
void uninstallChatControllerSources();

}  // namespace mervo
