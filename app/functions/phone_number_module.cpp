/*
 * Gives callers the phone number function table through one static holder that all of them share,
 * and can have a worker load it ahead of the first use.
 */
#include "functions/phone_number_module.h"

#include "functions/async.h"
#include "functions/library_module.h"
#include "functions/logger.h"

#include <QThreadPool>

#include <mutex>

namespace mervo {
namespace {
const Logger phoneModuleLogger(QStringLiteral("Functions"));
}  // namespace

const PhoneNumberModule* phoneNumberModule(QString* error) {
  static LoadedModule<PhoneNumberModule> loaded;
  return loadModuleOnce(
      loaded, "libmervo_phone_number.so", "mervo_phone_number_module",
      [](const QString& reason) {
        phoneModuleLogger.warning(QStringLiteral("phone number module not loaded: ") + reason);
      },
      error);
}

void preloadPhoneNumberModule() {
  static std::once_flag started;
  // The worker drops the returned table, as only the loading matters here; further calls queue
  // nothing.
  std::call_once(started, [] { workerPool().start([] { phoneNumberModule(); }); });
}

}  // namespace mervo
