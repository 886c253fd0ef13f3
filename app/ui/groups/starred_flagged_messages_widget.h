// The starred messages of all confirmed, not archived chats, one collapsible section per chat.
#pragma once

#include "ui/groups/sectioned_messages_page.h"

namespace mervo {

class AccountAppBar;

class StarredFlaggedMessagesWidget : public SectionedMessagesPage {
  Q_OBJECT

 public:
  // The flag and the number of the settings host are not read.
  explicit StarredFlaggedMessagesWidget(bool flag = true, int number = 0,
                                        QWidget* parent = nullptr);

  AccountAppBar* appBar() const { return _appBar; }

 private:
  AccountAppBar* _appBar;
};

}  // namespace mervo
