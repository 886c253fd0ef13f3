// The screens the home page places in its columns, made through one factory so that the areas
// that build them install their own. The default factory makes the contact list and page, named
// stand-ins for the screens not built yet, and records what it was asked for.
#pragma once

#include "ui/trellan/idea_detail_data.h"
#include "ui/trellan/trellan_detail_data.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;

using ItemSelection = std::function<void(std::optional<QString> itemId)>;

class HomeScreenFactory {
 public:
  virtual ~HomeScreenFactory();

  virtual QWidget* chatList(ItemSelection onSelect, std::optional<QString> selectedId);
  virtual QWidget* contactList(ItemSelection onSelect, std::optional<QString> selectedId);
  virtual QWidget* feedList(ItemSelection onSelect, std::optional<QString> selectedId);
  virtual QWidget* settingsList(ItemSelection onSelect, std::optional<QString> selectedId);
  virtual QWidget* unreadMessages(bool homePage, bool showAll, int offset);

  // The gate makes its screen itself, when it first shows it.
  virtual QWidget* trellanAuthGate(std::function<QWidget*()> child, std::function<void()> onCancel);
  virtual QWidget* trellanHome();
  virtual QWidget* trellanList(std::function<void(TrellanDetailData)> onSelect);
  virtual QWidget* ideaList(std::function<void(IdeaDetailData)> onSelect);
  virtual QWidget* taskList(std::function<void(TaskDetailData)> onSelect);
  virtual QWidget* trellanDetail(TrellanDetailData data);
  virtual QWidget* ideaDetails(IdeaDetailData data);
  virtual QWidget* taskDetails(TaskDetailData data);

  virtual QWidget* chatStream(std::shared_ptr<Chat> chat, std::optional<QString> messageGuid);
  virtual QWidget* contactPage(QString contactGuid, bool first, bool second);
  virtual QWidget* settingsPage(QString settingsItem);
  // The host of a settings item's page in the details column; by default the page itself.
  virtual QWidget* settingsWidget(QString settingsItem);

  virtual void addressBookMenuButtonPressed(QWidget* context);

  // What the stand-ins were asked for, one line each ("chatStream 0:abc message=m1").
  const QStringList& calls() const { return _calls; }
  void clearCalls() { _calls.clear(); }

  // What the default chatStream makes once the chat stream's area installs it.
  using ChatStreamBuilder =
      std::function<QWidget*(std::shared_ptr<Chat> chat, std::optional<QString> messageGuid)>;
  static void setChatStreamBuilder(ChatStreamBuilder builder);

  static HomeScreenFactory& instance();
  // Installs a factory (nullptr restores the stand-ins); not owned.
  static void setInstance(HomeScreenFactory* factory);

 protected:
  QWidget* standIn(const QString& objectName, const QString& call);

 private:
  QStringList _calls;
};

}  // namespace mervo
