// Makes the account manager the current-account source of the store, the model, the key forms
// and the name helpers, and the identity model's directory.
#pragma once

namespace mervo {

void installAccountServices();
void uninstallAccountServices();

}  // namespace mervo
