/*
 * Draws messages grouped by chat as a list of collapsible sections, with a progress circle or an
 * empty text in its place when there is nothing to list. Data comes through a
 * MessageSectionsSource, by default one over SectionedMessageProvider and ChatController. Each
 * notification of the source copies its sections into _sections and requests a redraw, and draw()
 * turns them into rows for the list view. The list view then calls back into header() and item(),
 * which look up chat and message by index at that moment.
 */
#include "ui/groups/sectioned_messages_page.h"

#include "controller/chat_controller.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "ui/chat_stream/chat_title_parts.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/widget_functions.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/sectioned_list_view.h"
#include "ui/widgets/virtual_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Space in pixels above and below section headers.
constexpr int kSectionedPageGap = 8;
constexpr int kSectionedPageProgress = 48;

// The source used when no factory is installed: messages come from a provider of its own, while
// chats and marking as read go to the shared ChatController.
class ProviderMessageSections final : public MessageSectionsSource {
 public:
  ProviderMessageSections(bool starred, bool unread) : _provider(starred, unread) {}
  ChangeNotifier& notifier() override { return _provider; }
  bool isLoaded() const override { return _provider.isLoaded(); }
  const Sections<QString>& sections() const override { return _provider.sections(); }
  std::shared_ptr<ChatMessage> messageAtIndex(int index, const QString& chatGuid) override {
    return _provider.messageAtIndex(index, chatGuid);
  }
  QCoro::Task<> loadMessages() override {
    auto loading = _provider.loadMessages();
    co_await std::move(loading);
  }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    return ChatController::instance().chatWithGuid(guid);
  }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    auto marking = ChatController::instance().markChatRead(std::move(chat));
    co_await std::move(marking);
  }

 private:
  SectionedMessageProvider _provider;
};

// A function-local static is built on first use, so the factory can be set at any point of
// start-up. An empty function selects ProviderMessageSections.
MessageSectionsSourceFactory& messageSectionsFactory() {
  static MessageSectionsSourceFactory factory;
  return factory;
}

// The object's address in hexadecimal, 255 giving "ff"; it only tells pages apart in the log.
QString sectionedPageHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

QLabel* sectionedPageText(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MessageSectionsSource::~MessageSectionsSource() = default;

// A page asks the factory once, in its constructor, so a change here affects only pages built
// afterwards.
void setMessageSectionsSourceFactory(MessageSectionsSourceFactory factory) {
  messageSectionsFactory() = std::move(factory);
}

// Builds all three bodies up front, the circle, the empty text and the list, and afterwards only
// switches their visibility. It doesn't start the load itself: it subscribes, takes over whatever
// the source already has and draws.
SectionedMessagesPage::SectionedMessagesPage(bool starred, bool unread, bool markShownAsRead,
                                             const Logger& logger, QString emptyText,
                                             QWidget* parent)
    : QWidget(parent),
      _markShownAsRead(markShownAsRead),
      _logger(logger),
      _source(messageSectionsFactory()
                  ? messageSectionsFactory()(starred, unread)
                  : std::make_shared<ProviderMessageSections>(starred, unread)),
      _layout(new QVBoxLayout(this)) {
  setAutoFillBackground(true);
  // Without a colour from the theme the palette stays as it is.
  if (const auto background = PlatformTheme::instance().chatStreamAppBarColor(this)) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, *background);
    setPalette(palette);
  }
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  auto* progress = new CircularProgress(kSectionedPageProgress);
  progress->setFixedSize(kSectionedPageProgress, kSectionedPageProgress);
  progress->setObjectName(QStringLiteral("sectionsProgress"));
  // _progress is the stretching wrapper, not the circle: the circle keeps its fixed size in the
  // centre, and hiding the wrapper frees the whole area for the other bodies.
  _progress = new QWidget;
  auto* centre = new QVBoxLayout(_progress);
  centre->addWidget(progress, 0, Qt::AlignCenter);
  _layout->addWidget(_progress, 1);
  _empty = sectionedPageText(emptyText, QStringLiteral("sectionsEmptyText"));
  _layout->addWidget(_empty, 1);
  _list = new SectionedListView(
      [this](int section) { return header(section); },
      [this](int section, int item, int index) { return this->item(section, item, index); });
  // Neither the list nor its viewport fills its background, so the page's own colour shows between
  // the sections.
  _list->setAutoFillBackground(false);
  _list->list()->viewport()->setAutoFillBackground(false);
  _layout->addWidget(_list, 1);
  _listener.listen(&_source->notifier(), [this] { stateChanged(); });
  // A provider that has loaded already (a fake) does not notify again.
  if (_source->isLoaded()) onFinishLoading();
  // Drawn directly instead of through refresh(), so that the right body is chosen before the
  // constructor returns.
  draw();
}

SectionedMessagesPage::~SectionedMessagesPage() {
  // The source is shared and can outlive the page, so the subscription ends before the members
  // that stateChanged() uses are destroyed.
  _listener.stop();
}

void SectionedMessagesPage::stateChanged() {
  _logger.fine(QStringLiteral("----------==========> stateChanged for ") + sectionedPageHash(this) +
               QStringLiteral("!"));
  // The sections must be replaced before the redraw is requested, since draw() reads only
  // _sections and not the source's own list.
  onFinishLoading();
  refresh();
}

void SectionedMessagesPage::onFinishLoading() {
  // Cleared before the early return, so a source that has become empty leaves no sections of the
  // former load behind and draw() shows the empty text.
  _sections.clear();
  const Sections<QString>& sections = _source->sections();
  if (sections.list.empty()) return;
  for (const auto& [guid, items] : sections.list) {
    _logger.fine(QStringLiteral("_onFinishLoading: Added section = ") + guid +
                 QStringLiteral(" with ") + QString::number(items.size()) +
                 QStringLiteral(" items"));
  }
  _sections.rebuild(sections);
}

void SectionedMessagesPage::toggleSection(int section) {
  _sections.toggle(section);
  refresh();
}

void SectionedMessagesPage::refresh() {
  // While a frame is built the redraw waits for its end; a page that is gone draws nothing.
  FrameScheduler::instance().requestRedraw(this, [this] { draw(); });
}

// Exactly one body is visible: the circle while not loaded, the empty text when loaded without
// sections, the list otherwise. The list still gets its rows each time, and an empty set before
// the load, so it holds no rows from an earlier state.
void SectionedMessagesPage::draw() {
  const bool loaded = _source->isLoaded();
  _progress->setVisible(!loaded);
  _empty->setVisible(loaded && _sections.empty());
  _list->setVisible(loaded && !_sections.empty());
  std::vector<SectionedListRow> rows;
  if (loaded) {
    for (const MessageSections::Row& row : _sections.rows())
      rows.push_back({row.section, row.item});
  }
  _list->setRows(std::move(rows));
}

// Builds the header of one section; an index outside the current sections gives a blank widget
// instead of reading past the end.
QWidget* SectionedMessagesPage::header(int sectionIndex) {
  if (sectionIndex < 0 || sectionIndex >= int(_sections.sections().size())) return new QWidget;
  const MessageSection& section = _sections.sections()[std::size_t(sectionIndex)];
  const std::shared_ptr<Chat> chat = _source->chatWithGuid(section.chatGuid);
  TapCallbacks callbacks;
  // Captures the index and not the section, because a reference into _sections would not survive
  // the next rebuild.
  callbacks.onTap = [this, sectionIndex](QPointF, QPointF) { toggleSection(sectionIndex); };
  // A chat that isn't in the cache gets an hourglass as its title, yet the header still collapses
  // and expands its section.
  if (!chat) {
    auto* waiting = new TapArea(
        sectionedPageText(QStringLiteral("⏳"), QStringLiteral("sectionTitle")), callbacks);
    waiting->setObjectName(QStringLiteral("sectionHeader"));
    waiting->setProperty("section", sectionIndex);
    return waiting;
  }
  const MervoTheme& theme = PlatformTheme::instance().themeOf(this);
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("sectionBand"));
  band->setAttribute(Qt::WA_StyledBackground);
  // Half a pixel is the thinnest line the style sheet draws at the device's ratio.
  band->setStyleSheet(QStringLiteral("#sectionBand { background: %1; border-top: 0.5px solid %2;"
                                     " border-bottom: 0.5px solid %2; }")
                          .arg(theme.cardBackground.name(QColor::HexArgb),
                               theme.dividerColor.name(QColor::HexArgb)));
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(8);
  // The chevron follows the state at build time, so a toggle shows only once the header is built
  // again by the redraw.
  const QString chevronName =
      section.isExpanded ? QStringLiteral("chevron_down") : QStringLiteral("chevron_forward");
  QWidget* chevron = PlatformIcons::icon(chevronName);
  chevron->setObjectName(QStringLiteral("sectionChevron"));
  chevron->setProperty("icon", chevronName);
  row->addWidget(chevron, 0, Qt::AlignVCenter);
  ChatTitleOptions title;
  title.chat = chat;
  title.compact = true;
  QWidget* titleWidget = ChatTitleParts::current().chatTitle(std::move(title));
  // The title shows the chat; the tap belongs to the header.
  titleWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (auto* label = qobject_cast<QLabel*>(titleWidget))
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(titleWidget, 1, Qt::AlignLeft | Qt::AlignVCenter);
  // The gaps are margins of a holder around the band, so the band's background and lines don't
  // stretch into them. With a gap of 8, an expanded section 0 gets 0 above and 8 below, and a
  // collapsed section 2 gets 8 above and 0 below.
  auto* holder = new QWidget;
  auto* gaps = new QVBoxLayout(holder);
  // The first section has no gap above; every expanded one has one below.
  gaps->setContentsMargins(0, sectionIndex > 0 ? kSectionedPageGap : 0, 0,
                           section.isExpanded ? kSectionedPageGap : 0);
  gaps->addWidget(band);
  // The tap area wraps the holder and not just the band, so the gaps belong to the header too.
  auto* area = new TapArea(holder, callbacks);
  area->setObjectName(QStringLiteral("sectionHeader"));
  area->setProperty("section", sectionIndex);
  area->setProperty("chatGuid", section.chatGuid);
  return area;
}

// Builds one message row. itemIndex counts within the section and finds the message in its chat,
// while index is handed through to the message widget and its content key. The fallbacks come in
// order: a blank widget for a bad section, an error text for an unknown chat, a loading text for a
// message not there yet.
QWidget* SectionedMessagesPage::item(int sectionIndex, int itemIndex, int index) {
  const auto s = l10n::S::current();
  if (sectionIndex < 0 || sectionIndex >= int(_sections.sections().size())) return new QWidget;
  const MessageSection& section = _sections.sections()[std::size_t(sectionIndex)];
  const std::shared_ptr<Chat> chat = _source->chatWithGuid(section.chatGuid);
  if (!chat)
    return sectionedPageText(s->messageCouldNotBeLoaded(), QStringLiteral("messageNotLoaded"));
  const std::shared_ptr<ChatMessage> message = _source->messageAtIndex(itemIndex, section.chatGuid);
  _logger.fine(QStringLiteral("_messages: ") + section.chatGuid + QStringLiteral(" item ") +
               QString::number(itemIndex) + (message ? QString() : QStringLiteral(" not loaded")));
  // Asking for the message is what makes the provider load it; its notification then leads through
  // stateChanged() to a redraw that builds this row again.
  if (!message) return sectionedPageText(s->statusLoading(), QStringLiteral("messageLoading"));

  auto* entry = new QWidget;
  entry->setObjectName(QStringLiteral("sectionMessage"));
  entry->setProperty("messageGuid", message->guid());
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  // A message without a send date is shown with the current time.
  column->addWidget(
      sectionedPageText(messageInfoFormattedDateTime(message->sendDate.value_or(DateTime::now())),
                        QStringLiteral("sectionMessageDate")));
  // A copy for the tap handlers, which may run after a rebuild has replaced the section it comes
  // from.
  const QString chatGuid = section.chatGuid;
  MessageViewOptions options;
  options.onTap = [chatGuid](std::shared_ptr<ChatMessage> tapped, QPointF) {
    if (tapped) widget_functions::goToMessage(tapped->guid(), chatGuid);
  };
  options.onAttachmentTap = [chatGuid](std::shared_ptr<ChatMessage> tapped, QPointF, QPointF) {
    if (tapped) widget_functions::goToMessage(tapped->guid(), chatGuid);
  };
  // The handler may be called after the page is gone, hence the guarded pointer; the tap handlers
  // above need only the chat's guid and not the page.
  QPointer<SectionedMessagesPage> self(this);
  options.onLongPress = [self](std::shared_ptr<ChatMessage>, QPointF) {
    if (self) self->messageLongPressed();
  };
  // Joins guid and position, so guid "A" at index 3 gives "A#3" and the same message at another
  // index has a different key.
  options.contentKey = message->guid() + QStringLiteral("#") + QString::number(index);
  options.hasBackgroundImage = false;
  options.autoMarkAsRead = _markShownAsRead;
  column->addWidget(chat_stream_functions::messageWidget(chat, message, index, options));
  return entry;
}

}  // namespace mervo
