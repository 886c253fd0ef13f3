#include "ui/shared/store_fault_alert.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo {

void StoreFaultAlert::storeWriteFailed(bool diskFull) {
  const l10n::S& s = *l10n::S::current();
  const QString message = diskFull ? s.storeFullMessage() : s.storeNotWritableMessage();
  // Not awaited: the write that failed must not wait for the user.
  runDetached(showAlertDialog(s.ok(), message, nullptr, s.storeWriteFailedTitle()),
              QStringLiteral("storeWriteFailed"));
}

std::shared_ptr<StoreWriteFaultReporter> makeStoreFaultAlert() {
  return std::make_shared<StoreFaultAlert>();
}

}  // namespace mervo
