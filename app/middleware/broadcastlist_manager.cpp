/*
 * Keeps broadcast lists in an in-memory cache keyed by GUID, backed by the database, and leads the
 * user from picking members to the stream of their chats. The member picker reports each selection
 * to the manager, which holds it until the picker's action turns it into a list, either a cached
 * one with the same members or a new one. Both that path and the sheet of existing lists end in
 * prepareBroadcastList, which resolves members to chats and hands them to the screens. Without
 * screens set, the display methods return without doing anything; without a database, lists live
 * only in the cache.
 */
#include "middleware/broadcastlist_manager.h"

#include "controller/chat_controller.h"
#include "database/providers/broadcast_db_provider.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/guid_functions.h"
#include "functions/locale_texts.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/private_chat.h"

namespace mervo {
namespace {

const Logger broadcastlistManagerLogger(QStringLiteral("BroadcastlistManager"));

// Function-local static, so the slot exists from its first use on. instance() fills it on demand
// and resetForTests() swaps its content.
std::unique_ptr<BroadcastlistManager>& broadcastlistManagerSlot() {
  static std::unique_ptr<BroadcastlistManager> manager;
  return manager;
}

// Without an open database the provider cannot be made; the callers treat that as a failed read
// or write.
BroadcastDbProvider* provider(const char* operation) {
  try {
    return &BroadcastDbProvider::instance();
  } catch (const DatabaseError& e) {
    // The operation name leads the log line, as in "loadList: " followed by the database error, so
    // the failing caller can be told apart.
    broadcastlistManagerLogger.warning(QString::fromLatin1(operation) + QStringLiteral(": ") +
                                       QString::fromUtf8(e.what()));
    return nullptr;
  }
}

// Order does not matter: a list holding A, B matches a selection of B, A, while A, B, C fails on
// the size check before any lookup.
bool sameMembers(const BroadcastList& list, const QStringList& guids) {
  if (list.memberGuids.size() != guids.size()) return false;
  for (const QString& guid : guids) {
    if (!list.memberGuids.contains(guid)) return false;
  }
  return true;
}

}  // namespace

// The default chat access, forwarding to the ChatController; setChats() can put another
// implementation in its place.
std::shared_ptr<Chat> BroadcastListChats::chatWithGuid(const QString& guid) const {
  return ChatController::instance().chatWithGuid(guid);
}

QCoro::Task<std::shared_ptr<Chat>> BroadcastListChats::addConfirmedPrivateChat(
    QString contactGuid) {
  std::shared_ptr<Chat> chat =
      co_await ChatController::instance().addNewPrivateChat(std::move(contactGuid), true);
  co_return chat;
}

BroadcastlistManager& BroadcastlistManager::instance() {
  auto& manager = broadcastlistManagerSlot();
  if (!manager) manager.reset(new BroadcastlistManager());
  return *manager;
}

// Destroys the previous manager with its cache and pending selection, so references obtained from
// instance() earlier must not be used afterwards.
void BroadcastlistManager::resetForTests() {
  broadcastlistManagerSlot().reset(new BroadcastlistManager());
}

BroadcastlistManager::BroadcastlistManager() : _chats(std::make_shared<BroadcastListChats>()) {}

// Null brings back the default implementation, so _chats is never left empty and
// prepareBroadcastList can use it unchecked.
void BroadcastlistManager::setChats(std::shared_ptr<BroadcastListChats> chats) {
  _chats = chats ? std::move(chats) : std::make_shared<BroadcastListChats>();
}

QColor BroadcastlistManager::barrierColor(bool dark) {
  QColor colour = dark ? QColor::fromRgba(0xFF232323) : QColor(Qt::black);
  // Replaces the full alpha of the base colour: the dark barrier ends up 80% opaque, the light one
  // 75%.
  colour.setAlphaF(dark ? 0.8F : 0.75F);
  return colour;
}

QColor BroadcastlistManager::barrierColorFor(const QPointer<QWidget>& context) const {
  // Without screens to ask, the light variant is used.
  return barrierColor(_screens && _screens->darkColours(context));
}

QCoro::Task<> BroadcastlistManager::loadList() {
  std::optional<std::vector<std::shared_ptr<BroadcastList>>> loaded;
  if (BroadcastDbProvider* lists = provider("loadList")) {
    loaded = co_await lists->loadBroadcastLists();
  }
  // Replaced in one step once the read is done.
  _lists.clear();
  // A failed read leaves the cache empty, not stale; bclWithGuids then tries to load again on its
  // next call.
  if (!loaded) co_return;
  for (const auto& list : *loaded) _lists.insert(list->guid(), list);
}

std::vector<std::shared_ptr<BroadcastList>> BroadcastlistManager::bclList() const {
  std::vector<std::shared_ptr<BroadcastList>> lists;
  lists.reserve(_lists.size());
  for (const auto& [guid, list] : _lists) lists.push_back(list);
  return lists;
}

QCoro::Task<std::shared_ptr<BroadcastList>> BroadcastlistManager::bclWithGuids(
    QStringList memberGuids) {
  // An empty cache counts as not loaded yet, so stored lists are found before a duplicate is
  // created.
  if (_lists.empty()) co_await loadList();
  for (const auto& [guid, list] : _lists) {
    if (sameMembers(*list, memberGuids)) {
      std::shared_ptr<BroadcastList> found = list;
      co_return found;
    }
  }
  auto created = std::make_shared<BroadcastList>(ovNewGuid(), std::move(memberGuids));
  // Usable until the next load even when storing failed.
  co_await saveBcl(created);
  co_return created;
}

QCoro::Task<bool> BroadcastlistManager::saveBcl(std::shared_ptr<BroadcastList> list) {
  // Goes into the cache before the provider is asked for, and before the pointer is moved away
  // below. A false result therefore means only that the list is not stored.
  _lists.insert(list->guid(), list);
  BroadcastDbProvider* lists = provider("saveBcl");
  if (!lists) co_return false;
  const bool saved = co_await lists->saveBroadcastList(std::move(list));
  co_return saved;
}

QCoro::Task<> BroadcastlistManager::deleteBcl(std::shared_ptr<BroadcastList> list) {
  // Removed from the cache first, so the list disappears from bclList() even when no database is
  // available.
  _lists.remove(list->guid());
  if (BroadcastDbProvider* lists = provider("deleteBcl")) {
    co_await lists->deleteBroadcastList(std::move(list));
  }
}

QCoro::Task<> BroadcastlistManager::createNewBroadcastList(QPointer<QWidget> context) {
  if (!_screens) co_return;
  const TextCatalogue& texts = TextCatalogue::current();
  BroadcastMemberPickerSetup setup;
  setup.title = texts.text(u"newBroadcastList");
  setup.actionButtonLabel = texts.text(u"next");
  setup.contactFilter = QStringLiteral("all");
  // The callbacks look the manager up when they run instead of capturing this one, so they reach
  // whichever instance is current by then.
  setup.onSelectionChanged = [](QStringList guids) -> QCoro::Task<bool> {
    return BroadcastlistManager::instance().selectionChanged(std::move(guids));
  };
  setup.onAction = [](QPointer<QWidget> sheet) -> QCoro::Task<> {
    return BroadcastlistManager::instance().performCreateNewBroadcastList(std::move(sheet));
  };
  const QColor barrier = barrierColorFor(context);
  // The local copy keeps the screens alive while the coroutine is suspended, even if _screens is
  // replaced meanwhile.
  std::shared_ptr<BroadcastListScreens> screens = _screens;
  co_await screens->showMemberPicker(std::move(context), barrier, std::move(setup));
}

QCoro::Task<bool> BroadcastlistManager::selectionChanged(QStringList guids) {
  _pendingSelection = std::move(guids);
  co_return true;
}

QCoro::Task<> BroadcastlistManager::performCreateNewBroadcastList(QPointer<QWidget> context) {
  // Unset until the picker has reported a selection, in which case there is nothing to create.
  if (!_pendingSelection) co_return;
  QStringList members = *_pendingSelection;
  std::shared_ptr<BroadcastList> list = co_await bclWithGuids(std::move(members));
  if (!list) co_return;
  std::vector<std::shared_ptr<BroadcastList>> lists{list};
  // Detached, so the picker's action finishes without waiting for the chats to be prepared and the
  // stream to be shown.
  runDetached(prepareBroadcastList(std::move(context), std::move(lists)),
              QStringLiteral("prepareBroadcastList"));
}

QCoro::Task<> BroadcastlistManager::prepareBroadcastList(
    QPointer<QWidget> context, std::vector<std::shared_ptr<BroadcastList>> lists) {
  // A stream shows one list at a time; an empty or multiple selection from the sheet is ignored.
  if (lists.size() != 1) co_return;
  const std::shared_ptr<BroadcastList> list = lists.front();
  const QString title = co_await list->getTitle();
  std::shared_ptr<BroadcastListChats> chats = _chats;
  std::vector<std::shared_ptr<Chat>> memberChats;
  for (const QString& guid : list->memberGuids) {
    std::shared_ptr<Chat> chat = chats->chatWithGuid(guid);
    // A member without a chat gets one here. If that yields none, the member is skipped, so three
    // members can give two chats; the rest keep the order of the member GUIDs.
    if (!chat) chat = co_await chats->addConfirmedPrivateChat(guid);
    if (chat) memberChats.push_back(std::move(chat));
  }
  co_await displayBroadcastlistChatStream(std::move(context), title, std::move(memberChats));
}

QCoro::Task<> BroadcastlistManager::displayBroadcastlistChatStream(
    QPointer<QWidget> context, QString title, std::vector<std::shared_ptr<Chat>> chats) {
  if (!_screens) co_return;
  const QColor barrier = barrierColorFor(context);
  std::shared_ptr<BroadcastListScreens> screens = _screens;
  co_await screens->showBroadcastStream(std::move(context), barrier, std::move(title),
                                        std::move(chats));
}

QCoro::Task<> BroadcastlistManager::showBroadcastList(QPointer<QWidget> context) {
  if (!_screens) co_return;
  BroadcastListSheetSetup setup;
  setup.onSelected = [](QPointer<QWidget> sheet,
                        std::vector<std::shared_ptr<BroadcastList>> lists) -> QCoro::Task<> {
    return BroadcastlistManager::instance().prepareBroadcastList(std::move(sheet),
                                                                 std::move(lists));
  };
  // Worked out before the call below, because the context is moved into it.
  const QColor barrier = barrierColorFor(context);
  std::shared_ptr<BroadcastListScreens> screens = _screens;
  co_await screens->showBroadcastLists(std::move(context), barrier, std::move(setup));
}

}  // namespace mervo
