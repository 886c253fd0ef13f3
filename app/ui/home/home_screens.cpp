/*
 * Hands out the home page's widgets and appends a line of text to _calls for what was asked. Some
 * methods build a real widget, others go through standIn(), which makes a named label. Callers
 * reach the factory through instance(), which prefers the one given to setInstance() and otherwise
 * falls back to a built-in default. The default chatStream() also depends on a builder held
 * outside the factories, so setting one affects each factory that does not override that method.
 */
#include "ui/home/home_screens.h"

#include "model/chat.h"
#include "ui/contacts/contact_list_widget.h"
#include "ui/contacts/contact_widget.h"
#include "ui/kernel/stand_in.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/idea_list_widget.h"
#include "ui/trellan/task_details_widget.h"
#include "ui/trellan/task_list_widget.h"
#include "ui/trellan/trellan_auth_gate.h"
#include "ui/trellan/trellan_detail_widget.h"
#include "ui/trellan/trellan_home_widget.h"
#include "ui/trellan/trellan_list_widget.h"

#include <QLabel>

namespace mervo {

namespace {
// Returns a reference to the pointer itself, so setInstance() and the destructor can assign
// through the call. The pointer needs no destruction, so it can still be read when the static
// default factory is destroyed at exit.
HomeScreenFactory*& installedHomeScreens() {
  static HomeScreenFactory* installed = nullptr;
  return installed;
}

// An absent id is recorded as the word null, which keeps it apart from an empty one, where nothing
// follows the equals sign.
QString optionalText(const std::optional<QString>& text) {
  return text.value_or(QStringLiteral("null"));
}
}  // namespace

// Destroying a factory that is not installed leaves the installation alone. Once the installed one
// is gone, instance() falls back to the default instead of returning a dead object.
HomeScreenFactory::~HomeScreenFactory() {
  if (installedHomeScreens() == this) installedHomeScreens() = nullptr;
}

HomeScreenFactory& HomeScreenFactory::instance() {
  static HomeScreenFactory standIns;
  HomeScreenFactory* installed = installedHomeScreens();
  return installed ? *installed : standIns;
}

void HomeScreenFactory::setInstance(HomeScreenFactory* factory) {
  installedHomeScreens() = factory;
}

QWidget* HomeScreenFactory::standIn(const QString& objectName, const QString& call) {
  _calls << call;
  auto* label = new QLabel(objectName);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  return markStandIn(label, objectName);
}

QWidget* HomeScreenFactory::chatList(ItemSelection, std::optional<QString> selectedId) {
  return standIn(QStringLiteral("chatListWidget"),
                 QStringLiteral("chatList selected=") + optionalText(selectedId));
}

QWidget* HomeScreenFactory::contactList(ItemSelection onSelect, std::optional<QString> selectedId) {
  _calls << QStringLiteral("contactList selected=") + optionalText(selectedId);
  return new ContactListWidget(
      [onSelect](QString guid) {
        // The widget reports a plain QString, which converts to the optional that ItemSelection
        // takes. Calling an empty std::function would throw, hence the test.
        if (onSelect) onSelect(guid);
      },
      selectedId);
}

QWidget* HomeScreenFactory::feedList(ItemSelection, std::optional<QString> selectedId) {
  return standIn(QStringLiteral("feedListWidget"),
                 QStringLiteral("feedList selected=") + optionalText(selectedId));
}

QWidget* HomeScreenFactory::settingsList(ItemSelection, std::optional<QString> selectedId) {
  return standIn(QStringLiteral("settingsListWidget"),
                 QStringLiteral("settingsList selected=") + optionalText(selectedId));
}

// The flags are written as 1 or 0, so (true, false, 20) is recorded as unreadMessages 1 0 20.
QWidget* HomeScreenFactory::unreadMessages(bool homePage, bool showAll, int offset) {
  return standIn(QStringLiteral("unreadMessagesWidget"),
                 QStringLiteral("unreadMessages %1 %2 %3").arg(homePage).arg(showAll).arg(offset));
}

// The child is a builder, not a widget, so requests it makes of the factory are recorded when it
// runs, after this line.
QWidget* HomeScreenFactory::trellanAuthGate(std::function<QWidget*()> child,
                                            std::function<void()> onCancel) {
  _calls << QStringLiteral("trellanAuthGate");
  return new trellan::TrellanAuthGate(std::move(child), std::move(onCancel));
}

QWidget* HomeScreenFactory::trellanHome() {
  _calls << QStringLiteral("trellanHome");
  return new trellan::TrellanHomeWidget();
}

QWidget* HomeScreenFactory::trellanList(std::function<void(TrellanDetailData)> onSelect) {
  _calls << QStringLiteral("trellanList");
  return new trellan::TrellanListWidget(std::move(onSelect));
}

QWidget* HomeScreenFactory::ideaList(std::function<void(IdeaDetailData)> onSelect) {
  _calls << QStringLiteral("ideaList");
  return new trellan::IdeaListWidget(std::move(onSelect));
}

QWidget* HomeScreenFactory::taskList(std::function<void(TaskDetailData)> onSelect) {
  _calls << QStringLiteral("taskList");
  return new trellan::TaskListWidget(std::move(onSelect));
}

// The id is read before the move, which may empty data; ideaDetails() and taskDetails() keep the
// same order.
QWidget* HomeScreenFactory::trellanDetail(TrellanDetailData data) {
  _calls << QStringLiteral("trellanDetail ") + optionalText(data.idText());
  return new trellan::TrellanDetailWidget(std::move(data));
}

QWidget* HomeScreenFactory::ideaDetails(IdeaDetailData data) {
  _calls << QStringLiteral("ideaDetails ") + optionalText(data.idText());
  return new trellan::IdeaDetailsWidget(std::move(data));
}

QWidget* HomeScreenFactory::taskDetails(TaskDetailData data) {
  _calls << QStringLiteral("taskDetails ") + optionalText(data.idText());
  return new trellan::TaskDetailsWidget(std::move(data));
}

namespace {
// One builder shared by all factories, empty until setChatStreamBuilder() gives it a value.
HomeScreenFactory::ChatStreamBuilder& chatStreamBuilder() {
  static HomeScreenFactory::ChatStreamBuilder builder;
  return builder;
}
}  // namespace

void HomeScreenFactory::setChatStreamBuilder(ChatStreamBuilder builder) {
  chatStreamBuilder() = std::move(builder);
}

QWidget* HomeScreenFactory::chatStream(std::shared_ptr<Chat> chat,
                                       std::optional<QString> messageGuid) {
  if (chatStreamBuilder() && chat) {
    _calls << QStringLiteral("chatStream ") + chat->guid() + QStringLiteral(" message=") +
                  optionalText(messageGuid);
    return chatStreamBuilder()(std::move(chat), std::move(messageGuid));
  }
  return standIn(QStringLiteral("chatStreamWidget"),
                 QStringLiteral("chatStream ") + (chat ? chat->guid() : QString()) +
                     QStringLiteral(" message=") + optionalText(messageGuid));
}

QWidget* HomeScreenFactory::contactPage(QString contactGuid, bool first, bool second) {
  _calls << QStringLiteral("contactPage %1 %2 %3").arg(contactGuid).arg(first).arg(second);
  return new ContactWidget(contactGuid, first, second);
}

// Goes through the virtual settingsPage(), so an override of that method is used here too, and the
// recorded line reads settingsPage, not settingsWidget.
QWidget* HomeScreenFactory::settingsWidget(QString settingsItem) {
  return settingsPage(std::move(settingsItem));
}

QWidget* HomeScreenFactory::settingsPage(QString settingsItem) {
  return standIn(QStringLiteral("settingsWidget"), QStringLiteral("settingsPage ") + settingsItem);
}

void HomeScreenFactory::addressBookMenuButtonPressed(QWidget*) {
  _calls << QStringLiteral("addressBookMenuButtonPressed");
}

}  // namespace mervo
