// The rig the screens benchmark runs in: its application object, the watch of the first painted
// frame, an offline chat list source, the home window of list and stream, and the small
// measures (memory, thread time, medians) its figures use. Included by screens_bench.cpp only.
#pragma once

#include "api/grpc/network_module.h"
#include "application/screen_wiring.h"
#include "bench_account.h"
#include "controller/chat_controller.h"
#include "functions/enum_names.h"
#include "functions/heap_arenas.h"
#include "functions/logger.h"
#include "functions/phone_number_module.h"
#include "middleware/contact_manager.h"
#include "middleware/providers/chat_message_provider.h"
#include "middleware/secure_storage.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/chat_list_source.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/chat_stream/chat_stream_presenter.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/virtual_list.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QResource>
#include <QScrollBar>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mervo {
namespace {

using bench::ms;
using bench::msSince;
using bench::report;
using Clock = std::chrono::steady_clock;

constexpr int kStartRuns = 5;
constexpr int kScrolledMessages = 2'000;
constexpr std::chrono::milliseconds kFirstClickAfter(250);
const char kFrameLine[] = "FIRST_FRAME_NS ";
const char kStepLine[] = "STEP_NS ";
// The password's key and IV in hex, "key:iv", for a start that takes them as derived.
const char kGivenKeysVariable[] = "MERVO_BENCH_GIVEN_KEYS";
// The child's event loop thread on the CPU since the spawn, in ms, at a point it names.
const char kCpuLine[] = "THREAD_CPU_MS ";
// The password's key derivation in the child, in ms from its start to its end.
const char kDerivationLine[] = "DERIVATION_MS ";

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Runs the loop until `done` holds or `bound` passes; false on the bound.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > bound) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Sleeps in the event loop until `done` holds or `bound` passes, as the program's own loop
// sleeps between events: a spinning wait would take a core from the start's workers. False on
// the bound.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(bound);
  while (!done()) {
    if (!deadline.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The application of the benchmark's processes: it tells when the outermost event delivery now
// under way returns. A frame is painted and flushed inside one (a window's expose or update
// request, or an event that repaints), so its end is the end of the frame; work the loop had
// queued before it then runs after the frame, not inside the figure.
class BenchApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    // Other threads deliver events too (a host lookup's result moved to its thread): the count
    // is the event loop thread's alone, which paints. A shared count lost an update now and
    // then and stayed at 1, and no frame ever ended again.
    if (QThread::currentThread() != thread()) {
      return QApplication::notify(receiver, event);
    }
    if (_depth == 0 && _traceDeliveries) return tracedNotify(receiver, event);
    ++_depth;
    const bool accepted = QApplication::notify(receiver, event);
    if (--_depth == 0 && _afterDelivery) std::exchange(_afterDelivery, nullptr)();
    return accepted;
  }
  // The outermost deliveries longer than `aboveMs` are noted with their receiver, event type,
  // wall and thread CPU time, until takeDeliveries().
  static void traceDeliveries(bool on) {
    if (auto* app = dynamic_cast<BenchApplication*>(qApp)) app->_traceDeliveries = on;
  }
  static std::string takeDeliveries() {
    auto* app = dynamic_cast<BenchApplication*>(qApp);
    return app ? std::exchange(app->_deliveries, std::string()) : std::string();
  }
  // Runs `fn` when the outermost delivery returns; at once outside any.
  // How deep the deliveries under way nest; 0 between them.
  static int depth() {
    auto* app = dynamic_cast<BenchApplication*>(qApp);
    return app ? app->_depth : 0;
  }
  static void afterDelivery(std::function<void()> fn) {
    auto* app = dynamic_cast<BenchApplication*>(qApp);
    if (!app || app->_depth == 0) {
      fn();
      return;
    }
    app->_afterDelivery = std::move(fn);
  }

 private:
  bool tracedNotify(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    const char* kind = receiver->metaObject()->className();
    const QString name = receiver->objectName();
    const auto start = std::chrono::steady_clock::now();
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    _traceDeliveries = false;
    ++_depth;
    const bool accepted = QApplication::notify(receiver, event);
    --_depth;
    _traceDeliveries = true;
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs =
        double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    if (wall >= 0.5) {
      char line[256];
      std::snprintf(line, sizeof line, " [%s %s ev %d: %.1f cpu %.1f]", kind, qPrintable(name),
                    int(type), wall, cpuMs);
      _deliveries += line;
    }
    if (_afterDelivery) std::exchange(_afterDelivery, nullptr)();
    return accepted;
  }
  int _depth = 0;
  bool _traceDeliveries = false;
  std::string _deliveries;
  std::function<void()> _afterDelivery;
};

// Notes the end of the first frame that paints a widget that `match` accepts.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<bool(QWidget*)> match) : _match(std::move(match)) {
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  bool painted() const { return _framed.has_value(); }
  // A matching widget was painted, whether or not its frame has ended.
  bool seen() const { return _seen; }
  Clock::time_point frameEnd() const { return *_framed; }
  Clock::time_point firstPaint() const { return _firstPaint; }
  void reset() {
    _seen = false;
    _framed.reset();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !_seen && watched->isWidgetType() &&
        _match(static_cast<QWidget*>(watched))) {
      _seen = true;
      _firstPaint = Clock::now();
      BenchApplication::afterDelivery([this] { _framed = Clock::now(); });
    }
    return false;
  }

 private:
  std::function<bool(QWidget*)> _match;
  bool _seen = false;
  std::optional<Clock::time_point> _framed;
  Clock::time_point _firstPaint;
};

// What the chat list asks of the engine, with the engine's chats, contacts and settings, but
// no message services, permission questions or shares: nothing in this process talks to a
// backend.
class OfflineChatListSource final : public ChatListSource {
 public:
  std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const override {
    return _engine.filteredChats(std::move(filter));
  }
  std::optional<std::vector<std::shared_ptr<Chat>>> pinnedChats() const override {
    return _engine.pinnedChats();
  }
  int numChatsInList() const override { return _engine.numChatsInList(); }
  bool refreshChatListItem(const QString& guid) override {
    return _engine.refreshChatListItem(guid);
  }
  QCoro::Task<> refreshChatList() override { return _engine.refreshChatList(); }
  QCoro::Task<> refreshContactsMemoryMap() override { return _engine.refreshContactsMemoryMap(); }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    return _engine.markChatRead(std::move(chat));
  }
  QCoro::Task<> markChatUnread(std::shared_ptr<Chat> chat) override {
    return _engine.markChatUnread(std::move(chat));
  }
  QCoro::Task<> pinChat(std::shared_ptr<Chat> chat) override {
    return _engine.pinChat(std::move(chat));
  }
  QCoro::Task<> unpinChat(std::shared_ptr<Chat> chat) override {
    return _engine.unpinChat(std::move(chat));
  }
  void saveChat(std::shared_ptr<Chat> chat) override { _engine.saveChat(std::move(chat)); }
  std::optional<QString> currentAccountGuid() const override {
    return _engine.currentAccountGuid();
  }
  Removal addIncomingListener(std::function<void()> listener) override {
    return _engine.addIncomingListener(std::move(listener));
  }
  Removal addChatControllerListener(std::function<void()> listener) override {
    return _engine.addChatControllerListener(std::move(listener));
  }
  Removal addContactsListener(std::function<void()> listener) override {
    return _engine.addContactsListener(std::move(listener));
  }
  std::shared_ptr<Contact> contact(const QString& guid) const override {
    return _engine.contact(guid);
  }
  bool showAvatarInChat(const Chat& chat) const override { return _engine.showAvatarInChat(chat); }
  bool showAuthorNameInChat(const Chat& chat) const override {
    return _engine.showAuthorNameInChat(chat);
  }
  void addChatItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                           std::function<void(QString)> listener) override {
    _engine.addChatItemListener(std::move(tag), std::move(guid), std::move(guard),
                                std::move(listener));
  }
  void removeChatItemListener(const QString& tag, const QString& guid) override {
    _engine.removeChatItemListener(tag, guid);
  }
  void addContactItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                              std::function<void(QString)> listener) override {
    _engine.addContactItemListener(std::move(tag), std::move(guid), std::move(guard),
                                   std::move(listener));
  }
  void removeContactItemListener(const QString& tag, const QString& guid) override {
    _engine.removeContactItemListener(tag, guid);
  }
  void preloadContactItems(const QStringList& guids) override {
    _engine.preloadContactItems(guids);
  }
  std::shared_ptr<Chat> cachedChat(const QString& guid) override {
    return _engine.cachedChat(guid);
  }
  Removal addOpenConversationListener(std::function<void()> listener) override {
    return _engine.addOpenConversationListener(std::move(listener));
  }
  bool openConversationSettled() const override { return _engine.openConversationSettled(); }
  bool openConversationLoaded() const override { return _engine.openConversationLoaded(); }
  void queryNotificationPermission() override {}
  void checkForIncomingShares() override {}
  void selectChatsTab() override { _engine.selectChatsTab(); }
  void startBackendMessageServices() override {}
  QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat) override {
    return _engine.forceLastMessageInfo(std::move(chat));
  }

 private:
  EngineChatListSource _engine;
};

// The home page's two columns: the chat list, and the chat stream of the chat picked in it.
class Home : public QWidget {
 public:
  explicit Home(ChatListSource* source, QWidget* parent = nullptr) : QWidget(parent) {
    resize(1200, 800);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list = new ChatListWidget([this](QString guid) { open(guid); }, std::nullopt, source, this);
    list->setFixedWidth(400);
    row->addWidget(list);
    streamHolder = new QWidget(this);
    auto* column = new QVBoxLayout(streamHolder);
    column->setContentsMargins(0, 0, 0, 0);
    row->addWidget(streamHolder, 1);
  }
  void open(const QString& guid) {
    delete stream;
    auto chat = ChatController::instance().chatWithGuid(guid);
    if (!chat) return;
    stream = new ChatStreamWidget(chat, std::nullopt, nullptr, streamHolder);
    streamHolder->layout()->addWidget(stream);
  }
  ChatListEntryWidget* row(const QString& guid) const {
    for (ChatListEntryWidget* entry : list->rows()) {
      if (entry->chat() && entry->chat()->guid() == guid) return entry;
    }
    return nullptr;
  }

  ChatListWidget* list = nullptr;
  QWidget* streamHolder = nullptr;
  QPointer<ChatStreamWidget> stream;
};

bool isChatListRow(QWidget* widget) {
  return qobject_cast<ChatListEntryWidget*>(widget);
}

bool isStreamBubble(QWidget* widget) {
  if (widget->objectName() != QLatin1String("messageRow")) return false;
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (qobject_cast<ChatStreamWidget*>(w)) return true;
  }
  return false;
}

void click(QWidget* widget) {
  const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// The process's proportional set size as if it ran alone: a page of a mapped file (the
// libraries, the fonts) that other processes map too counts in full, not divided among them, so
// that the figure does not swing with whatever else runs on the machine; anything else counts
// by its share, as in /proc/self/smaps_rollup.
double pssMb() {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return 0;
  double kb = 0;
  bool fileBacked = false;
  for (const QByteArray& line : smaps.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    const bool header =
        !std::isupper(static_cast<unsigned char>(line.front())) && line.contains('-');
    if (header) {
      // "start-end perms offset dev inode path": a path that is no pseudo-name ("[heap]").
      const QList<QByteArray> fields = line.simplified().split(' ');
      fileBacked = fields.size() > 5 && fields[5].startsWith('/') && fields[4] != "0";
      continue;
    }
    const QByteArray field = fileBacked ? QByteArrayLiteral("Rss:") : QByteArrayLiteral("Pss:");
    if (line.startsWith(field)) kb += line.mid(4).trimmed().split(' ').front().toDouble();
  }
  return kb / 1024.0;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", value);
  return text;
}

}  // namespace
}  // namespace mervo
