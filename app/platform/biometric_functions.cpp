/*
 * Runs the biometric prompt from sources installed beforehand: the device facts decide whether
 * there is a prompt and which texts it gets, and the catalogue supplies the words. Exceptions on
 * the way end as a warning and false, so the caller learns only whether the check was passed.
 */
#include "platform/biometric_functions.h"

#include "functions/errors.h"
#include "functions/logger.h"

#include <exception>
#include <utility>

namespace mervo {
namespace {
const Logger biometricFunctionsLogger(QStringLiteral("Functions"));

BiometricPromptSources& installedSources() {
  static BiometricPromptSources sources;
  return sources;
}

struct PromptTexts {
  QString hint;
  QString reason;
};

PromptTexts chooseTexts(const BiometricDeviceFacts& device, const CatalogueLookup& texts,
                        QObject* uiContext) {
  // Asked first, so a device that reports both weak and strong identification gets the weak texts.
  if (device.hasWeakIdentification()) {
    return {texts(uiContext, QStringLiteral("authBiometricSetupWeak")),
            texts(uiContext, QStringLiteral("authBiometricUseWeak"))};
  }
  if (device.hasStrongIdentification()) {
    return {texts(uiContext, QStringLiteral("authBiometricSetupStrong")),
            texts(uiContext, QStringLiteral("authBiometricUseStrong"))};
  }
  // With neither kind the hint and the reason are empty, and the prompt is still shown.
  return {};
}
}  // namespace

void setBiometricPromptSources(BiometricPromptSources sources) {
  installedSources() = std::move(sources);
}

QCoro::Task<bool> performBiometricAuthentication(QObject* uiContext) {
  // Copies, so that replacing the sources while the prompt is open changes nothing here.
  const BiometricPromptSources sources = installedSources();
  try {
    if (!sources.device || !sources.device->biometricsAvailable()) {
      biometricFunctionsLogger.warning(QStringLiteral("Biometrics not available!"));
      co_return false;
    }
    // Ends in the handlers below, so a missing catalogue is logged and gives false.
    if (!sources.texts) throw MervoError(QStringLiteral("no text catalogue"));
    const PromptTexts texts = chooseTexts(*sources.device, sources.texts, uiContext);
    // Filled in field order (hint, cancelButton, title), so the "settings" text becomes the title.
    BiometricMessages messages{texts.hint, sources.texts(uiContext, QStringLiteral("cancel")),
                               sources.texts(uiContext, QStringLiteral("settings"))};
    const auto authentication = sources.device->biometricAuthentication();
    if (!authentication) co_return false;
    auto answer =
        authentication->authenticate(texts.reason, std::move(messages), BiometricOptions{});
    // Awaited inside the try: an exception of the platform's check surfaces here and reaches the
    // handlers.
    co_return co_await answer;
  } catch (const std::exception& e) {
    biometricFunctionsLogger.warning(QStringLiteral("Biometrics problem: ") +
                                     QString::fromUtf8(e.what()));
  } catch (...) {
    biometricFunctionsLogger.warning(QStringLiteral("Biometrics problem: unknown error"));
  }
  co_return false;
}

}  // namespace mervo
