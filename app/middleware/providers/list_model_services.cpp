/*
 * Gives the list models their sources for chats, chat listeners and file records. Each
 * `instance()` prefers the installed pointer. Otherwise the controller comes from the resolver,
 * while the other two fall back to static adapters that forward to the database providers.
 * Installed pointers are not owned, so whoever installs an object keeps it alive until it is
 * replaced or cleared with null.
 */
#include "middleware/providers/list_model_services.h"

#include "database/providers/chats_db_provider.h"
#include "database/providers/files_db_provider.h"

namespace mervo {
namespace {

ChatControllerSource* chatController = nullptr;

// A static inside the function is built on first use, so a resolver can be set even during another
// file's static initialization.
std::function<ChatControllerSource*()>& chatControllerResolver() {
  static std::function<ChatControllerSource*()> resolver;
  return resolver;
}
ChatItemListenerSource* chatItemListeners = nullptr;
FileRecordSource* fileRecords = nullptr;

// The list models' callbacks on chats and files only log and capture nothing, so they may live
// as long as the process.
ItemListenerGuard processGuard() {
  // The static owner keeps the one token alive until the process ends, so a registration made with
  // it is ended through `removeItemListener`, not by its guard expiring.
  static const auto token = std::make_shared<int>(0);
  return token;
}

class ChatsTableListeners final : public ChatItemListenerSource {
 public:
  // The arguments are taken by value so that the coroutine frame owns them while it is suspended;
  // the list models run this detached and do not wait for it.
  QCoro::Task<> addItemListener(QString tag, QString chatGuid,
                                CacheItemListener listener) override {
    co_await ChatsDbProvider::instance().addItemListener(std::move(tag), std::move(chatGuid),
                                                         processGuard(), std::move(listener));
  }
  void removeItemListener(const QString& tag, const QString& chatGuid) override {
    ChatsDbProvider::instance().removeItemListener(tag, chatGuid);
  }
};

class FilesTableRecords final : public FileRecordSource {
 public:
  ChangeNotifier& notifier() override { return FilesDbProvider::instance(); }
  QStringList orphans() const override { return FilesDbProvider::instance().orphans(); }
  QCoro::Task<> addItemListener(QString tag, QString guid, CacheItemListener listener) override {
    co_await FilesDbProvider::instance().addItemListener(std::move(tag), std::move(guid),
                                                         processGuard(), std::move(listener));
  }
  void removeItemListener(const QString& tag, const QString& guid) override {
    FilesDbProvider::instance().removeItemListener(tag, guid);
  }
  QCoro::Task<std::vector<QString>> loadOwnerGuidsForReference(QString chatGuid) override {
    // Only the container changes here. The order is kept, and `FileMessageProvider` relies on it
    // for messages with equal times.
    const QStringList owners =
        co_await FilesDbProvider::instance().loadOwnerGuidsForReference(std::move(chatGuid));
    co_return std::vector<QString>(owners.begin(), owners.end());
  }
};

}  // namespace

ChatControllerSource* ChatControllerSource::instance() {
  if (chatController) return chatController;
  // Calling an empty `std::function` throws, so it is tested first; with no resolver set the
  // result is null.
  return chatControllerResolver() ? chatControllerResolver()() : nullptr;
}

void ChatControllerSource::setResolver(std::function<ChatControllerSource*()> resolver) {
  chatControllerResolver() = std::move(resolver);
}

void ChatControllerSource::setInstance(ChatControllerSource* source) {
  chatController = source;
}

ChatItemListenerSource* ChatItemListenerSource::instance() {
  // The adapter has no state and reaches the database only inside its methods, so an installed
  // source keeps the table untouched. The result is never null: `setInstance(nullptr)` switches
  // back to the adapter.
  static ChatsTableListeners table;
  return chatItemListeners ? chatItemListeners : &table;
}

void ChatItemListenerSource::setInstance(ChatItemListenerSource* source) {
  chatItemListeners = source;
}

FileRecordSource* FileRecordSource::instance() {
  static FilesTableRecords table;
  return fileRecords ? fileRecords : &table;
}

void FileRecordSource::setInstance(FileRecordSource* source) {
  fileRecords = source;
}

}  // namespace mervo
