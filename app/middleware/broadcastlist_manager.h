// The broadcast lists of the current account: kept in memory by list GUID, loaded from the
// account's broadcast table, found or created for a set of members, deleted; and the three sheets
// of the feature (the member picker that creates a list, the existing lists, a list's chat
// stream), which the screens show through `BroadcastListScreens`.
#pragma once

#include "functions/ordered_map.h"
#include "model/broadcastlist.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;

// The contact picker as the new-list sheet sets it up; every option not named here is off (no
// skip action, header entries, preselected or excluded contacts).
struct BroadcastMemberPickerSetup {
  QString title;
  bool multipleSelection = true;
  QString actionButtonLabel;
  // The contact filter's name ("all").
  QString contactFilter;
  bool showAddContact = false;
  bool swipeActions = false;
  bool embedded = false;
  // The guids of all selected contacts, after each change.
  std::function<QCoro::Task<bool>(QStringList)> onSelectionChanged;
  // After the picker has closed its route, with the picker sheet's context.
  std::function<QCoro::Task<>(QPointer<QWidget>)> onAction;
};

// The list of existing lists as its sheet sets it up.
struct BroadcastListSheetSetup {
  bool embedded = false;
  bool deletable = true;
  bool multipleSelection = false;
  // The tapped list, as a one-element list, before the screen closes its route.
  std::function<QCoro::Task<>(QPointer<QWidget>, std::vector<std::shared_ptr<BroadcastList>>)>
      onSelected;
};

// The sheets, each a floating modal bottom sheet over the context; each completes when its sheet
// has closed.
class BroadcastListScreens {
 public:
  virtual ~BroadcastListScreens() = default;
  // Whether the context shows the dark colour set.
  virtual bool darkColours(QPointer<QWidget> context) const = 0;
  virtual QCoro::Task<> showMemberPicker(QPointer<QWidget> context, QColor barrierColor,
                                         BroadcastMemberPickerSetup setup) = 0;
  virtual QCoro::Task<> showBroadcastLists(QPointer<QWidget> context, QColor barrierColor,
                                           BroadcastListSheetSetup setup) = 0;
  virtual QCoro::Task<> showBroadcastStream(QPointer<QWidget> context, QColor barrierColor,
                                            QString title,
                                            std::vector<std::shared_ptr<Chat>> chats) = 0;
};

// The chat controller's private chats; the default is the chat controller.
class BroadcastListChats {
 public:
  virtual ~BroadcastListChats() = default;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const;
  // A confirmed private chat with the contact; null when the contact is found nowhere.
  virtual QCoro::Task<std::shared_ptr<Chat>> addConfirmedPrivateChat(QString contactGuid);
};

class BroadcastlistManager {
 public:
  static BroadcastlistManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // 0xFF232323 at 0.8 for the dark colour set, black at 0.75 for the light one.
  static QColor barrierColor(bool dark);

  QCoro::Task<> loadList();
  std::vector<std::shared_ptr<BroadcastList>> bclList() const;
  bool hasBroadcastLists() const { return !_lists.empty(); }
  // The first list with exactly these members (in any order), else a new stored one; never null.
  QCoro::Task<std::shared_ptr<BroadcastList>> bclWithGuids(QStringList memberGuids);
  QCoro::Task<bool> saveBcl(std::shared_ptr<BroadcastList> list);
  QCoro::Task<> deleteBcl(std::shared_ptr<BroadcastList> list);

  QCoro::Task<> createNewBroadcastList(QPointer<QWidget> context);
  // The member picker's selection callback: keeps the selection for the action.
  QCoro::Task<bool> selectionChanged(QStringList guids);
  QCoro::Task<> performCreateNewBroadcastList(QPointer<QWidget> context);
  QCoro::Task<> prepareBroadcastList(QPointer<QWidget> context,
                                     std::vector<std::shared_ptr<BroadcastList>> lists);
  QCoro::Task<> displayBroadcastlistChatStream(QPointer<QWidget> context, QString title,
                                               std::vector<std::shared_ptr<Chat>> chats);
  QCoro::Task<> showBroadcastList(QPointer<QWidget> context);

  const std::optional<QStringList>& pendingSelection() const { return _pendingSelection; }

  // The screens install their sheets at start (none: nothing is shown); null chats: the chat
  // controller.
  void setScreens(std::shared_ptr<BroadcastListScreens> screens) { _screens = std::move(screens); }
  void setChats(std::shared_ptr<BroadcastListChats> chats);

 private:
  BroadcastlistManager();
  QColor barrierColorFor(const QPointer<QWidget>& context) const;

  OrderedMap<QString, std::shared_ptr<BroadcastList>> _lists;
  std::optional<QStringList> _pendingSelection;
  std::shared_ptr<BroadcastListScreens> _screens;
  std::shared_ptr<BroadcastListChats> _chats;
};

}  // namespace mervo
