// The broadcast-list manager's sheets: the contact picker that makes a new list, the lists, and
// a list's stream, each in a floating sheet over the window.
#pragma once

#include "middleware/broadcastlist_manager.h"

namespace mervo {

class BroadcastSheets final : public BroadcastListScreens {
 public:
  bool darkColours(QPointer<QWidget> context) const override;
  QCoro::Task<> showMemberPicker(QPointer<QWidget> context, QColor barrierColor,
                                 BroadcastMemberPickerSetup setup) override;
  QCoro::Task<> showBroadcastLists(QPointer<QWidget> context, QColor barrierColor,
                                   BroadcastListSheetSetup setup) override;
  QCoro::Task<> showBroadcastStream(QPointer<QWidget> context, QColor barrierColor, QString title,
                                    std::vector<std::shared_ptr<Chat>> chats) override;
};

}  // namespace mervo
