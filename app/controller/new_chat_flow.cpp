/*
 * Fills the new-chat sheet with its rows and callbacks and leaves the showing to the installed
 * NewChatScreens. Control comes back through the callbacks: a picked contact opens its chat, while
 * a group row closes the sheet and leads through member selection to the creation screen. The
 * screens are looked up again at each step, so a step that finds none installed ends without
 * showing anything.
 */
#include "controller/new_chat_flow.h"

#include "controller/chat_controller.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "model/model_services.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <QPointer>
#include <QWidget>

namespace mervo {
namespace {

const Logger newChatFlowLogger(QStringLiteral("ChatController"));

std::shared_ptr<NewChatScreens>& newChatFlowInstalled() {
  static std::shared_ptr<NewChatScreens> screens;
  return screens;
}

// A key the catalogue has no text for is shown as it is, so a missing "newGroup" reads "newGroup".
QString text(const char* key) {
  const QString name = QString::fromLatin1(key);
  return services::catalogueText(name).value_or(name);
}

// Runs detached, so the widget may be destroyed while the picker is open; the QPointer then turns
// null and the later steps receive null instead of a dangling pointer.
QCoro::Task<> openMemberSelection(QPointer<QWidget> context, GroupType type) {
  auto* screens = NewChatScreens::current();
  if (!screens) co_return;
  // Shared by two callbacks: onSelectionChanged overwrites the list and onNext reads it at the
  // tap, so the group gets the latest selection and not the one from when the sheet was built.
  auto members = std::make_shared<QStringList>();
  MemberSelectionSheet sheet;
  sheet.title = text(type == GroupType::announcement ? "newAnnouncementGroup" : "newGroup");
  sheet.actionText = text("next");
  sheet.onSelectionChanged = [members](QStringList selected) { *members = std::move(selected); };
  sheet.onSkip = [context, type]() {
    return NewChatFlow::_createNewGroupSetTypeAndName(context.data(), type, QStringList());
  };
  sheet.onNext = [context, type, members]() {
    return NewChatFlow::_createNewGroupSetTypeAndName(context.data(), type, *members);
  };
  co_await screens->showMemberSelection(context.data(), std::move(sheet));
}

}  // namespace

NewChatScreens* NewChatScreens::current() {
  return newChatFlowInstalled().get();
}

void NewChatScreens::install(std::shared_ptr<NewChatScreens> screens) {
  newChatFlowInstalled() = std::move(screens);
}

// An online business tenant gets three rows in the order group, announcement group, broadcast
// list; without a business tenant there are two. Offline, the group rows stay in place but turn
// inactive and share one "no network" text.
std::vector<NewChatRow> NewChatFlow::rows(QWidget* context, bool online, bool businessTenant) {
  QPointer<QWidget> where(context);
  const auto groupRow = [where, online](const char* icon, const char* onlineText, GroupType type) {
    NewChatRow row;
    row.icon = QString::fromLatin1(icon);
    row.text = text(online ? onlineText : "newGroupNoNetwork");
    row.active = online;
    if (online) {
      row.onTap = [where, type] {
        if (auto* screens = NewChatScreens::current()) screens->closeContactSheet();
        // onTap returns void and cannot await, so the coroutine is started detached, after the
        // contact sheet has been told to close.
        runDetached(_createNewGroup(where.data(), type), QStringLiteral("_createNewGroup"));
      };
    } else {
      // An empty lambda and not an unset function, since calling an empty std::function throws.
      row.onTap = [] {};
    }
    return row;
  };
  std::vector<NewChatRow> rows;
  rows.push_back(groupRow("group", "newGroup", GroupType::regular));
  if (businessTenant) {
    rows.push_back(groupRow("announcement_group", "newAnnouncementGroup", GroupType::announcement));
  }
  // Does not depend on `online`: the row keeps the default active = true and its tap works offline
  // too.
  NewChatRow broadcast;
  broadcast.icon = QStringLiteral("broadcast");
  broadcast.text = text("newBroadcastList");
  broadcast.onTap = [] {
    auto* screens = NewChatScreens::current();
    if (!screens) return;
    screens->closeContactSheet();
    runDetached(screens->createNewBroadcastList(), QStringLiteral("createNewBroadcastList"));
  };
  rows.push_back(std::move(broadcast));
  return rows;
}

QCoro::Task<> NewChatFlow::newChat(QWidget* context) {
  auto* screens = NewChatScreens::current();
  if (!screens) co_return;
  const bool online = DeviceState::instance().online();
  NewChatSheet sheet;
  sheet.title = text("newChat");
  sheet.rows = rows(context, online, services::isBusinessTenant());
  sheet.onContactsSelected = [](QStringList guids) { return _contactSelected(std::move(guids)); };
  co_await screens->showContactSheet(context, std::move(sheet));
}

QCoro::Task<> ChatController::newChat(QWidget* context) {
  co_await NewChatFlow::newChat(context);
}

// Only the first GUID counts. The answer that closes the sheet comes once the chat switch has
// completed, and an empty selection closes it as well.
QCoro::Task<bool> NewChatFlow::_contactSelected(QStringList guids) {
  if (!guids.isEmpty()) {
    const QString first = guids.first();
    newChatFlowLogger.info(QStringLiteral("_contactSelected: ") + first);
    co_await ApplicationState::instance().gotoChatWithContactGuid(first);
  }
  co_return true;
}

QCoro::Task<> NewChatFlow::_createNewGroup(QWidget* context, GroupType type) {
  runDetached(openMemberSelection(QPointer<QWidget>(context), type),
              QStringLiteral("_createNewGroup"));
  co_return;
}

// The result is also the answer of onSkip and onNext: true only if the creation screen reported
// true, so a cancelled creation after "skip" leaves the picker open.
QCoro::Task<bool> NewChatFlow::_createNewGroupSetTypeAndName(QWidget* context, GroupType type,
                                                             QStringList memberGuids) {
  auto* screens = NewChatScreens::current();
  if (!screens) co_return false;
  const std::optional<bool> created =
      co_await screens->showCreateNewGroup(context, std::move(memberGuids), type);
  co_return created.value_or(false);
}

}  // namespace mervo
