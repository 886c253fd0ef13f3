// The controller of the address-book tab: it holds no data in this build, and its "add" action
// opens a choice dialog without options.
#pragma once

#include "functions/change_notifier.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace mervo {

class Contact;

class AddressBookController : public ChangeNotifier {
 public:
  // Made on first use; lives for the whole process.
  static AddressBookController& instance();

  bool initialized() const { return _initialized; }
  const std::vector<std::shared_ptr<Contact>>& contacts() const { return _contacts; }
  // Completes when the dialog has closed.
  QCoro::Task<> addressBookMenuButtonPressed(QPointer<QWidget> context);

 private:
  AddressBookController();
  void _initialize();

  bool _initialized = false;
  std::vector<std::shared_ptr<Contact>> _contacts;
};

}  // namespace mervo
