#include "application/account_list_loads.h"

#include "controller/chat_controller.h"
#include "database/providers/chats_db_provider.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "ui/widgets/containers.h"

#include <utility>

namespace mervo {

namespace {
const Logger listLoadsLogger("AccountListLoads");

// Who a load ahead has served: each joins it once, a later reload loads again.
constexpr unsigned kStartUser = 1;
constexpr unsigned kListUser = 2;

QCoro::Task<> loadEngineChats() {
  // The controller is made here for the account: the search fields redraw on its changes.
  setSearchFieldChatNotifier(&ChatController::instance());
  auto refresh = ChatController::instance().refreshChatList();
  co_await std::move(refresh);
}
}  // namespace

struct AccountListLoads::Ahead {
  QString account;
  // Held while the load runs: a joiner waits for it in this lock's queue.
  AsyncMutex running;
  bool succeeded = false;
  unsigned served = 0;
};

AccountListLoads::AccountListLoads() : AccountListLoads(loadEngineChats) {}

AccountListLoads::AccountListLoads(Load chats) : _loadChats(std::move(chats)) {}

AccountListLoads::~AccountListLoads() {
  if (ChatListLoadsAhead::installed() == this) ChatListLoadsAhead::install(nullptr);
}

AccountListLoads& AccountListLoads::instance() {
  static AccountListLoads loads;
  if (!ChatListLoadsAhead::installed()) ChatListLoadsAhead::install(&loads);
  return loads;
}

void AccountListLoads::start(QString account) {
  _chats = std::make_shared<Ahead>();
  _chats->account = std::move(account);
  // It takes its lock before its first wait: a join from here on waits for its end.
  runDetached(run(_chats, _loadChats), QStringLiteral("chats loaded ahead"));
}

QCoro::Task<> AccountListLoads::run(std::shared_ptr<Ahead> ahead, Load load) {
  auto locking = ahead->running.lock();
  AsyncMutexLocker locker = co_await locking;
  try {
    auto loading = load();
    co_await std::move(loading);
    ahead->succeeded = true;
  } catch (const std::exception& error) {
    // The joiners load for themselves.
    listLoadsLogger.warning(QStringLiteral("load ahead failed: ") + exceptionText(error));
  }
}

QCoro::Task<bool> AccountListLoads::join(std::shared_ptr<Ahead> ahead, QString account,
                                         unsigned user) {
  if (!ahead || ahead->account != account || (ahead->served & user) != 0) co_return false;
  ahead->served |= user;
  auto waiting = ahead->running.lock();
  AsyncMutexLocker locker = co_await waiting;
  const bool succeeded = ahead->succeeded;
  co_return succeeded;
}

QCoro::Task<bool> AccountListLoads::joinChatsForStart(QString account) {
  return join(_chats, std::move(account), kStartUser);
}

QCoro::Task<bool> AccountListLoads::joinChats(QString account) {
  return join(_chats, std::move(account), kListUser);
}

void readLastAccountChatsAhead() {
  // The registry is not read yet: the stored choice alone.
  const std::optional<QString> guid = AccountManager::instance().lastUsedAccountGuid();
  if (!guid) return;
  if (const auto path = store_paths::existingDatabasePathForAccount(*guid)) {
    ChatsDbProvider::readAheadFrom(*path);
  }
}

QCoro::Task<bool> openAccountWithLists(QString accountGuid) {
  auto switching = AccountManager::instance().switchToAccountWithGuid(accountGuid);
  const bool switched = co_await std::move(switching);
  if (switched) AccountListLoads::instance().start(accountGuid);
  co_return switched;
}

}  // namespace mervo
