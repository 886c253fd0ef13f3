/*
 * Opens the broadcast views in floating sheets and translates the manager's setup structures into
 * the options of those views. A method wraps the view's construction in a builder, hands it to the
 * sheet function and waits for the returned task. The views report through plain callbacks while
 * the manager supplies coroutines, so the adapters here start those coroutines detached.
 */
#include "ui/broadcast/broadcast_screens.h"

#include "functions/async.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/broadcast/broadcastlist_stream_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

namespace mervo {

bool BroadcastSheets::darkColours(QPointer<QWidget> context) const {
  return PlatformTheme::instance().isDarkMode(context.data());
}

QCoro::Task<> BroadcastSheets::showMemberPicker(QPointer<QWidget> context, QColor barrierColor,
                                                BroadcastMemberPickerSetup setup) {
  // The builder owns copies of the setup and the context, so it does not depend on the parameters
  // of this coroutine.
  DialogBuilder builder = [setup, context](Navigator*) -> QWidget* {
    SelectContactOptions options;
    options.title = setup.title;
    options.multiSelect = setup.multipleSelection;
    options.actionTitle = setup.actionButtonLabel;
    options.filterType = FilterContactType::all;
    options.showAddContact = setup.showAddContact;
    options.withBlockAction = setup.swipeActions;
    options.embedded = setup.embedded;
    // Copied out of the setup so that the inner callback carries this one function instead of the
    // whole structure.
    auto onChanged = setup.onSelectionChanged;
    options.onSelectionChanged = [onChanged](QStringList guids) {
      // The change handler returns nothing to wait on, so a slow coroutine does not hold up the
      // picker, and a second change may start before the first has finished.
      if (onChanged) runDetached(onChanged(std::move(guids)), QStringLiteral("selectionChanged"));
    };
    auto onAction = setup.onAction;
    // Runs once the picker's page has closed: the context is the one the sheet was opened on.
    options.onAction = [onAction, context] {
      if (onAction) runDetached(onAction(context), QStringLiteral("performCreateNewBroadcastList"));
    };
    return new SelectContactWidget(std::move(options));
  };
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), context,
                                                                     barrierColor);
  co_await std::move(showing);
}

QCoro::Task<> BroadcastSheets::showBroadcastLists(QPointer<QWidget> context, QColor barrierColor,
                                                  BroadcastListSheetSetup setup) {
  DialogBuilder builder = [setup](Navigator*) -> QWidget* {
    BroadcastListOptions options;
    options.embedded = setup.embedded;
    options.withSlideActions = setup.deletable;
    options.multiselect = setup.multipleSelection;
    auto onSelected = setup.onSelected;
    options.onSelected = [onSelected](QPointer<QWidget> sheet,
                                      std::vector<std::shared_ptr<BroadcastList>> lists) {
      // The view passes a guarded pointer to itself, which lets the coroutine find out later
      // whether the sheet's content still exists.
      if (onSelected)
        runDetached(onSelected(std::move(sheet), std::move(lists)),
                    QStringLiteral("prepareBroadcastList"));
    };
    return new BroadcastListWidget(std::move(options));
  };
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), context,
                                                                     barrierColor);
  co_await std::move(showing);
}

QCoro::Task<> BroadcastSheets::showBroadcastStream(QPointer<QWidget> context, QColor barrierColor,
                                                   QString title,
                                                   std::vector<std::shared_ptr<Chat>> chats) {
  // Title and chats are copied into the widget rather than moved, which leaves the builder's own
  // copies intact.
  DialogBuilder builder = [title, chats](Navigator*) -> QWidget* {
    return new BroadcastlistStreamWidget(title, chats);
  };
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(std::move(builder), context,
                                                                     barrierColor);
  co_await std::move(showing);
}

}  // namespace mervo
