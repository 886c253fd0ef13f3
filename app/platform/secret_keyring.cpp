/*
 * Stands in for the keyring module so that callers can hold a keyring before the module is loaded.
 * Both lookup and store first await loaded, which loads the module if needed and keeps the keyring
 * it makes, and then pass the call on. If the module cannot be loaded, a lookup reports
 * unavailable and a store reports false.
 */
#include "platform/secret_keyring.h"

#ifndef _WIN32
#include "functions/library_module.h"
#include "functions/logger.h"
#include "platform/keyring_module.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <utility>

namespace mervo {
namespace {

const Logger keyringModuleLogger(QStringLiteral("SecretKeyring"));

// The library's keyring: the module's, made on first use. Loading the module maps its
// libraries, so on the application's thread it happens in a worker.
class ModuleKeyring final : public SecretKeyring {
 public:
  QCoro::Task<Lookup> lookup(QString name) override {
    QCoro::Task<std::shared_ptr<SecretKeyring>> loading = loaded();
    const std::shared_ptr<SecretKeyring> keyring = co_await std::move(loading);
    // A default Lookup has the status unavailable, so a missing module is not mistaken for a
    // missing entry.
    if (!keyring) co_return Lookup{};
    QCoro::Task<Lookup> looking = keyring->lookup(std::move(name));
    Lookup found = co_await std::move(looking);
    co_return found;
  }

  QCoro::Task<bool> store(QString name, QString label, QString secret) override {
    QCoro::Task<std::shared_ptr<SecretKeyring>> loading = loaded();
    const std::shared_ptr<SecretKeyring> keyring = co_await std::move(loading);
    if (!keyring) co_return false;
    QCoro::Task<bool> storing =
        keyring->store(std::move(name), std::move(label), std::move(secret));
    const bool stored = co_await std::move(storing);
    co_return stored;
  }

 private:
  QCoro::Task<std::shared_ptr<SecretKeyring>> loaded() {
    // A failed load leaves _keyring empty, so the next use comes through here again.
    if (!_keyring) {
      const KeyringModule* module = nullptr;
      QCoreApplication* app = QCoreApplication::instance();
      // The other branch loads directly: off the application's thread, waiting does not hold up
      // its event loop.
      if (app && QThread::currentThread() == app->thread()) {
        QFuture<const KeyringModule*> loading = QtConcurrent::run([] { return keyringModule(); });
        module = co_await loading;
      } else {
        module = keyringModule();
      }
      // Another call may have made it meanwhile.
      if (module && !_keyring) _keyring = module->keyring();
    }
    // A copy for the caller, which keeps the keyring alive through its own awaits.
    std::shared_ptr<SecretKeyring> keyring = _keyring;
    co_return keyring;
  }

  std::shared_ptr<SecretKeyring> _keyring;
};

}  // namespace

const KeyringModule* keyringModule(QString* error) {
  static LoadedModule<KeyringModule> loaded;
  return loadModuleOnce(
      loaded, "libmervo_keyring.so", "mervo_keyring_module",
      [](const QString& reason) {
        keyringModuleLogger.warning(QStringLiteral("keyring module not loaded: ") + reason);
      },
      error);
}

std::shared_ptr<SecretKeyring> createSecretServiceKeyring() {
  return std::make_shared<ModuleKeyring>();
}

void resetSecretServiceForTests() {
  // This loads the module if it was not loaded yet; without one there is nothing to reset.
  if (const KeyringModule* module = keyringModule()) module->resetForTests();
}

}  // namespace mervo
#endif
