// The desktop keyring over libsecret is a module of its own beside the library, loaded when the
// keyring is first used: libsecret, GIO and GObject and their initialisers stay off the
// program's start. The library reaches the module only through this table.
#pragma once

#include <QString>

#include <memory>

namespace mervo {

class SecretKeyring;

struct KeyringModule {
  std::shared_ptr<SecretKeyring> (*keyring)();
  // libsecret forgets its connection, and the session bus going away no longer ends the process.
  void (*resetForTests)();
};

// Loads the module on the first call (from any thread); null, with the reason in `error`,
// when it cannot be loaded. The module stays loaded.
const KeyringModule* keyringModule(QString* error = nullptr);

}  // namespace mervo

// The module's only export.
extern "C" const mervo::KeyringModule* mervo_keyring_module();
