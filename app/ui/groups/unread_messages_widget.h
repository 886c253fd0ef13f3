// The unread messages of all chats, one collapsible section per chat, for the home page's unread
// tab and the settings entry; a long press offers to mark every chat read.
#pragma once

#include "ui/groups/sectioned_messages_page.h"

namespace mervo {

class UnreadMessagesWidget : public SectionedMessagesPage {
  Q_OBJECT

 public:
  // The flag and the number of the callers are not read.
  explicit UnreadMessagesWidget(bool markShownAsRead, bool showAll = true, int offset = 0,
                                QWidget* parent = nullptr);

  QCoro::Task<> _longPressAction();
  QCoro::Task<> _displayMarkAllAsReadDialog();

 protected:
  void messageLongPressed() override;

 private:
  QCoro::Task<> markAllRead();
};

}  // namespace mervo
