// The current account's chats and contacts, loaded as soon as the account opens, ahead of the
// home: the start's chat refresh and the chat list's first load of each join these loads (and
// wait for one still running) instead of querying again, so that all of them see one result
// and its very objects.
#pragma once

#include "ui/chat_list/chat_list_source.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

class AccountListLoads final : public ChatListLoadsAhead {
 public:
  using Load = std::function<QCoro::Task<>()>;

  // Over the chat controller's refresh and the contact manager's map.
  AccountListLoads();
  AccountListLoads(Load chats, Load contacts);
  ~AccountListLoads() override;

  // Installed as the chat list's loads ahead on first use.
  static AccountListLoads& instance();

  // Starts both loads for `account`; those of an earlier account are no longer joined.
  void start(QString account);
  // The start's refresh of the chats: true when it joined the load ahead, which has ended well.
  QCoro::Task<bool> joinChatsForStart(QString account);
  QCoro::Task<bool> joinChats(QString account) override;
  QCoro::Task<bool> joinContacts(QString account) override;

 private:
  struct Ahead;
  static QCoro::Task<> run(std::shared_ptr<Ahead> ahead, Load load);
  static QCoro::Task<bool> join(std::shared_ptr<Ahead> ahead, QString account, unsigned user);

  Load _loadChats;
  Load _loadContacts;
  std::shared_ptr<Ahead> _chats;
  std::shared_ptr<Ahead> _contacts;
};

// Switches to the account and, once it is open, starts its lists' loads ahead of the home, as
// the start opens an account.
QCoro::Task<bool> openAccountWithLists(QString accountGuid);

}  // namespace mervo
