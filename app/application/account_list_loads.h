// The current account's chats, loaded as soon as the account opens, ahead of the home: the
// start's chat refresh and the chat list's first reload join this load (and wait for it while
// it runs) instead of querying again, so that both see one result and its very objects. The
// contacts' map is rebuilt after the list's first frame, as before: ahead of it, its rebuild on
// the event loop held the list's first rows back.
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

  // Over the chat controller's refresh.
  AccountListLoads();
  explicit AccountListLoads(Load chats);
  ~AccountListLoads() override;

  // Installed as the chat list's loads ahead on first use.
  static AccountListLoads& instance();

  // Starts the load for `account`; one of an earlier account is no longer joined.
  void start(QString account);
  // The start's refresh of the chats: true when it joined the load ahead, which has ended well.
  QCoro::Task<bool> joinChatsForStart(QString account);
  QCoro::Task<bool> joinChats(QString account) override;

 private:
  struct Ahead;
  static QCoro::Task<> run(std::shared_ptr<Ahead> ahead, Load load);
  static QCoro::Task<bool> join(std::shared_ptr<Ahead> ahead, QString account, unsigned user);

  Load _loadChats;
  std::shared_ptr<Ahead> _chats;
};

// Starts reading the chats' rows of the account the start opens last, while its keys are still
// being derived (see rows_read_ahead).
void readLastAccountChatsAhead();

// Switches to the account and, once it is open, starts its chats' load ahead of the home, as
// the start opens an account.
QCoro::Task<bool> openAccountWithLists(QString accountGuid);

}  // namespace mervo
