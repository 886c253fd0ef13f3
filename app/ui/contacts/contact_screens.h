// The contact screens the contact manager and the avatars open: the editor, the add menu, the
// add-contact sheet, the own account in invite mode and the contact page.
#pragma once

#include "middleware/contact_manager.h"
#include "ui/account/contact_avatar_widget.h"

#include <memory>

namespace mervo {

struct ContactMenuChannel;

class NavigatorContactScreens final : public ContactScreens {
 public:
  NavigatorContactScreens();
  ~NavigatorContactScreens() override;

  bool hasRootContext() const override;
  QCoro::Task<> showEditContact(std::shared_ptr<Contact> contact, bool markVerified) override;
  // The menu stays open beneath the add-contact sheet; the next call waits on it again.
  QCoro::Task<ContactMenuChoice> showContactMenu() override;
  QCoro::Task<> showAddContact() override;
  QCoro::Task<std::optional<QString>> showAccountShare() override;

  bool menuOpen() const;

 private:
  std::shared_ptr<ContactMenuChannel> _menu;
};

// The contact page behind the avatars.
class ContactPageScreens final : public ContactDetailsScreens {
 public:
  QWidget* contactWidget(QString contactGuid, bool hideButtonRow, bool showChatButton,
                         std::function<bool(QString, InfoButton)> onActionButtonClicked) override;
};

}  // namespace mervo
