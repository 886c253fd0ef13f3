/*
 * Adapters that answer the model's chat settings questions and the image quality lookup from
 * SettingsManager. They hold no state of their own, so each answer reflects the store at the time
 * of the call.
 */
#include "application/settings_wiring.h"

#include "functions/send_image_quality.h"
#include "middleware/settings/settings_manager.h"
#include "model/model_services.h"

#include <memory>

namespace mervo {
namespace {

// The model's and the helpers' reads, always from the current instance.
class StoreChatSettings final : public ChatSettingsSource {
 public:
  bool showAuthorNameInChat(const QString& chatGuid) const override {
    return SettingsManager::instance().showAuthorNameInChatGuid(chatGuid);
  }
  bool shouldShowDisplayNameForChat(const QString& chatGuid) const override {
    return SettingsManager::instance().shouldShowDisplayNameForChatGuid(chatGuid);
  }
};

class StoreImageQuality final : public SendImageQualityLookup {
 public:
  SendImageQuality sentImageQualityForChat(const QString& chatGuid) const override {
    return SettingsManager::instance().sentImageQualityForChatGuid(chatGuid);
  }
};

}  // namespace

void installSettingsServices() {
  // Changes one member in a copy and writes the whole set back, so the model's other services stay
  // as they were. A set built from scratch would drop them.
  ModelServices model = modelServices();
  model.settings = std::make_shared<StoreChatSettings>();
  setModelServices(std::move(model));
  SendImageQualityLookup::setInstance(std::make_shared<StoreImageQuality>());
}

void uninstallSettingsServices() {
  ModelServices model = modelServices();
  model.settings.reset();
  setModelServices(std::move(model));
  SendImageQualityLookup::setInstance(nullptr);
}

}  // namespace mervo
