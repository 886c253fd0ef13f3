/*
 * Shows the sheets of the new-chat flow as floating modal bottom sheets, each one awaited by the
 * coroutine that opened it. A show method moves its sheet data into a shared_ptr that the builder
 * and the page's callbacks can share, and the builder hands the page back through a shared
 * QPointer. The contact picker and the member selection are then kept in members, which the close
 * methods use to find the route to close. A call without a context falls back to the widget the
 * root navigator currently shows.
 */
#include "ui/groups/group_screens.h"

#include "functions/async.h"
#include "middleware/broadcastlist_manager.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

namespace mervo {
namespace {

QWidget* newChatRowTile(const NewChatRow& row) {
  CustomListTileOptions options;
  options.leading = PlatformIcons::icon(row.icon);
  options.title = row.text;
  // An inactive row gets neither a tap handler nor an enabled tile.
  if (row.active) options.onTap = row.onTap;
  auto* tile = new CustomListTile(options);
  tile->setObjectName(QStringLiteral("newChatRow_") + row.icon);
  tile->setEnabled(row.active);
  return tile;
}

// Returns null when there is neither a context nor a root navigator, and the callers pass that
// null on to the sheet.
QWidget* newChatSheetContext(QWidget* context) {
  if (context) return context;
  Navigator* navigator = Navigator::root();
  return navigator ? navigator->currentWidget() : nullptr;
}

}  // namespace

QCoro::Task<> NavigatorNewChatScreens::showContactSheet(QWidget* context, NewChatSheet sheet) {
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto shared = std::make_shared<NewChatSheet>(std::move(sheet));
  DialogBuilder builder = [holder, shared](Navigator*) -> QWidget* {
    SelectContactOptions options;
    options.title = shared->title;
    for (const NewChatRow& row : shared->rows) options.headerWidgets << newChatRowTile(row);
    options.onContactsSelected = shared->onContactsSelected;
    auto* page = new SelectContactWidget(std::move(options));
    page->setObjectName(QStringLiteral("newChatSheet"));
    *holder = page;
    return page;
  };
  auto showing =
      floating_modal_widget::showFloatingModalBottomSheet(builder, newChatSheetContext(context));
  // Stored before the await, because the sheet has to be closable while it is still up. This
  // counts on the builder having run by the time the call above returns; otherwise the holder is
  // still null and a close does nothing.
  _contactSheet = *holder;
  co_await std::move(showing);
}

void NavigatorNewChatScreens::closeContactSheet() {
  // The QPointer turns null once the page is deleted, so a close after the sheet has gone does
  // nothing.
  if (_contactSheet) closeRouteOf(_contactSheet.data());
}

QCoro::Task<> NavigatorNewChatScreens::showMemberSelection(QWidget* context,
                                                           MemberSelectionSheet sheet) {
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto shared = std::make_shared<MemberSelectionSheet>(std::move(sheet));
  DialogBuilder builder = [holder, shared](Navigator*) -> QWidget* {
    SelectContactOptions options;
    options.title = shared->title;
    options.multiSelect = true;
    options.showAddContact = true;
    options.actionTitle = shared->actionText;
    options.onSkip = shared->onSkip;
    options.onSelectionChanged = shared->onSelectionChanged;
    // The lambda holds the sheet data itself, so onNext stays alive as long as the page can call
    // it. The action callback can't be awaited, hence the detached run.
    options.onAction = [shared] {
      if (!shared->onNext) return;
      runDetached(shared->onNext(), QStringLiteral("MemberSelectionSheet.onNext"));
    };
    auto* page = new SelectContactWidget(std::move(options));
    page->setObjectName(QStringLiteral("memberSelectionSheet"));
    *holder = page;
    return page;
  };
  auto showing =
      floating_modal_widget::showFloatingModalBottomSheet(builder, newChatSheetContext(context));
  _memberSelection = *holder;
  co_await std::move(showing);
}

void NavigatorNewChatScreens::closeMemberSelection() {
  if (_memberSelection) closeRouteOf(_memberSelection.data());
}

QCoro::Task<std::optional<bool>> NavigatorNewChatScreens::showCreateNewGroup(
    QWidget* context, QStringList memberGuids, GroupType type) {
  // The page itself returns nothing; a created group closes the selection under it too.
  auto created = std::make_shared<bool>(false);
  auto page = std::make_shared<QPointer<CreateNewGroupWidget>>();
  DialogBuilder builder = [created, page, memberGuids, type](Navigator*) -> QWidget* {
    auto* widget = new CreateNewGroupWidget(
        memberGuids, [created](const QString&) { *created = true; }, type);
    *page = widget;
    return widget;
  };
  auto showing =
      floating_modal_widget::showFloatingModalBottomSheet(builder, newChatSheetContext(context));
  co_await std::move(showing);
  // The page closes its sheet before it reports the group, and the sheet may end right inside
  // that close: a run that is still going then is the created group.
  const bool done = *created || (*page && (*page)->builder().isCreating());
  // The result is true or nullopt, never false: a page dismissed with no group created and no run
  // under way gives nullopt.
  const std::optional<bool> result = done ? std::optional<bool>(true) : std::nullopt;
  co_return result;
}

QCoro::Task<> NavigatorNewChatScreens::createNewBroadcastList() {
  Navigator* navigator = Navigator::root();
  // The widget may be deleted while the list is being created, so it is passed on as a QPointer.
  QPointer<QWidget> context(navigator ? navigator->currentWidget() : nullptr);
  auto creating = BroadcastlistManager::instance().createNewBroadcastList(context);
  co_await std::move(creating);
}

}  // namespace mervo
