/*
 * Shows a chat's attachments by month on a media and a documents page, and offers the rows and the
 * sheet that lead there. Choosing a page gives the source a new type and marks it dirty; when the
 * source reports a change and is loaded, its months are cut into sections of tile rows. Each such
 * step ends in a redraw request, and the build that follows replaces the current page with one
 * made from the sections. Both pages share one source and one list of sections, so they always
 * show what was loaded last. Two process-wide hooks let other code supply the source and the
 * messaging settings page.
 */
#include "ui/messages/media_and_documents_widget.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/messages/pinned_message_widget.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/sheet_page.h"
#include "ui/messages/starred_messages_widget.h"
#include "ui/messages/tap_area.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger mediaAndDocumentsLogger(QStringLiteral("MediaAndDocumentsWidget"));
// Rows are cut to this length in buildAttachmentSections and padded to it in _row.
constexpr std::size_t kTilesPerRow = 4;

// Adapts the real provider to the interface the widget uses, so that a factory can put another
// source in its place.
class ProviderSectionsSource final : public AttachmentSectionsSource {
 public:
  ProviderSectionsSource(std::shared_ptr<Chat> chat, SectionedAttachmentType type)
      : _provider(std::move(chat), type) {}
  // The provider is its own notifier, so this reference is valid only while the source lives.
  ChangeNotifier& notifier() override { return _provider; }
  bool isLoaded() const override { return _provider.isLoaded(); }
  bool isDirty() const override { return _provider.isDirty(); }
  bool isLoading() const override { return _provider.isLoading(); }
  const Sections<DateTime>& months() const override { return _provider.months(); }
  std::shared_ptr<ChatMessage> messageWithGuid(const QString& guid) override {
    return _provider.messageWithGuid(guid);
  }
  void setType(SectionedAttachmentType type) override { _provider.setType(type); }
  void setIsDirty(bool dirty) override { _provider.setIsDirty(dirty); }

 private:
  SectionedAttachmentProvider _provider;
};

// Held in a function-local static, which is made on first use and starts empty; empty means the
// provider-backed source.
AttachmentSectionsSourceFactory& sectionsSourceFactory() {
  static AttachmentSectionsSourceFactory factory;
  return factory;
}

std::shared_ptr<AttachmentSectionsSource> newSectionsSource(std::shared_ptr<Chat> chat,
                                                            SectionedAttachmentType type) {
  if (sectionsSourceFactory()) return sectionsSourceFactory()(std::move(chat), type);
  return std::make_shared<ProviderSectionsSource>(std::move(chat), type);
}

// Empty until a builder is set, and as long as it is empty the messaging settings entry opens
// nothing.
std::function<QWidget*(std::shared_ptr<Chat>)>& messagingSettingsBuilder() {
  static std::function<QWidget*(std::shared_ptr<Chat>)> builder;
  return builder;
}

// The object's address in hex, to tell several instances apart in the log.
QString mediaHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

// The icon's name doubles as the row's object name, by which a row can be found. The colour is
// read with its alpha, so it needs the leading FF to be opaque.
QWidget* entryTile(const QString& icon, QRgb color, const QString& title,
                   std::function<void()> tap) {
  CustomListTileOptions tile;
  tile.leading = new ColorIcon(icon, QColor::fromRgba(color), 22);
  tile.title = title;
  tile.titleOverflow = Qt::ElideRight;
  tile.onTap = std::move(tap);
  auto* row = new CustomListTile(tile);
  row->setObjectName(icon);
  return row;
}

}  // namespace

// Each row keeps its own copies of the callback and the chat, so both outlive this constructor.
// The callback must be set, since a tap calls it unchecked.
MediaAndMessagesWidget::MediaAndMessagesWidget(
    std::shared_ptr<Chat> chat,
    std::function<void(MediaAndMessages, std::shared_ptr<Chat>)> onSelected, QMargins padding,
    bool /*flag1*/, bool offerStarred, bool /*flag3*/, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("mediaAndMessages"));
  const auto s = l10n::S::current();
  QList<QWidget*> rows;
  rows << entryTile(QStringLiteral("messaging"), 0xFF2196F3, s->messaging(),
                    [onSelected, chat] { onSelected(MediaAndMessages::messagingSettings, chat); });
  rows << entryTile(QStringLiteral("image"), 0xFF4CAF50, s->mediaAndDocuments(),
                    [onSelected, chat] { onSelected(MediaAndMessages::mediaAndDocs, chat); });
  if (offerStarred) {
    rows << entryTile(QStringLiteral("star"), 0xFFF8C742, s->starredMessages(),
                      [onSelected, chat] { onSelected(MediaAndMessages::starredMessages, chat); });
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->addWidget(new GroupedWidget(rows, std::nullopt, std::nullopt, QMargins(12, 0, 12, 0)));
}

// Keeps the order of the months and of their entries. The sections are made from nothing each
// time, so the open or closed state a user chose doesn't survive a reload.
std::vector<_SectionedMessages> buildAttachmentSections(const Sections<DateTime>& months) {
  std::vector<_SectionedMessages> sections;
  for (const auto& [month, entries] : months.list) {
    _SectionedMessages section;
    section.month = month;
    // True only for the first month, while the result is still empty; later ones start collapsed.
    section.expanded = sections.empty();
    auto& rows = section.getItems();
    // Ten entries give rows of 4, 4 and 2: i takes 0, 4 and 8, and the inner loop stops at the end
    // of the entries. A month without entries gets no rows.
    for (std::size_t i = 0; i < entries.size(); i += kTilesPerRow) {
      GroupedMessages row;
      for (std::size_t j = i; j < std::min(entries.size(), i + kTilesPerRow); ++j) {
        row.entries.push_back(entries[j]);
      }
      rows.push_back(std::move(row));
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

// Counts for sources made from now on; a widget already open keeps the one it has. An empty
// function brings the default back.
void setAttachmentSectionsSourceFactory(AttachmentSectionsSourceFactory factory) {
  sectionsSourceFactory() = std::move(factory);
}

MediaAndDocumentsWidget::MediaAndDocumentsWidget(std::shared_ptr<Chat> chat, QWidget* parent)
    : QWidget(parent), _chat(chat), _lastChat(chat) {
  setObjectName(QStringLiteral("mediaAndDocuments"));
  _provider = newSectionsSource(_chat, SectionedAttachmentType::media);
  QVBoxLayout* page = sheetPageColumn(this, &_title);
  // The two pages, reached by the swipe's stand-in on a desktop: a selector above them.
  _tabs = new QWidget(this);
  auto* tabs = new QHBoxLayout(_tabs);
  const auto s = l10n::S::current();
  const QString names[] = {s->titleMedia(), s->titleDocuments()};
  for (int i = 0; i < 2; ++i) {
    // "&" would mark a shortcut letter in a button's text.
    auto* button =
        new QPushButton(QString(names[i]).replace(QLatin1Char('&'), QStringLiteral("&&")), _tabs);
    button->setObjectName(i == 0 ? QStringLiteral("mediaTab") : QStringLiteral("documentsTab"));
    button->setFlat(true);
    QObject::connect(button, &QPushButton::clicked, this, [this, i] { showPage(i); });
    tabs->addWidget(button);
  }
  page->addWidget(_tabs);
  _pages = new QStackedWidget(this);
  // Placeholders, so that both page indexes exist before _build, which always swaps out the widget
  // at the current index.
  _pages->addWidget(new QWidget());
  _pages->addWidget(new QWidget());
  page->addWidget(_pages, 1);
  // Draws the first page at once, with the empty text, as no sections exist yet. Only the change
  // listener waits until after the build.
  _build();
  FrameScheduler::instance().postBuild(this, [this] { _listen(); });
}

MediaAndDocumentsWidget::~MediaAndDocumentsWidget() {
  // Runs before the members are destroyed, so the source and its notifier still exist, and no
  // later change can call into a widget that is gone.
  _listener.stop();
}

void MediaAndDocumentsWidget::_listen() {
  // Keeps the callback from being registered twice. _providerChanged clears the flag when it moves
  // on to another source.
  if (_listening) return;
  _listening = true;
  _listener.listen(&_provider->notifier(), [this] { _providerChanged(); });
}

QString MediaAndDocumentsWidget::title() const {
  const auto s = l10n::S::current();
  return _pageIndex == 1 ? s->titleDocuments() : s->titleMedia();
}

void MediaAndDocumentsWidget::showPage(int index) {
  // Choosing the page already shown neither reloads nor redraws it.
  if (index == _pageIndex) return;
  _pageIndex = index;
  _attachmentType =
      index == 0 ? SectionedAttachmentType::media : SectionedAttachmentType::documents;
  // Uses the _attachmentType set just above. The sections are refilled only in _providerChanged,
  // once the source says it is loaded.
  _loadAttachments();
  _redraw();
}

void MediaAndDocumentsWidget::_loadAttachments() {
  // The type goes first, so that it is in place when the source is marked dirty.
  _provider->setType(_attachmentType);
  mediaAndDocumentsLogger.fine(QStringLiteral("_loadAttachments: for ") + _chat->guid() +
                               QStringLiteral(" with ") +
                               (_attachmentType == SectionedAttachmentType::media
                                    ? QStringLiteral("SectionedAttachmentType.media")
                                    : QStringLiteral("SectionedAttachmentType.documents")));
  _provider->setIsDirty(true);
}

void MediaAndDocumentsWidget::toggleSection(int index) {
  // The index was fixed when the header was built, and the list may have become shorter since;
  // with three sections, 3 is ignored.
  if (index < 0 || index >= static_cast<int>(_sections.size())) return;
  _sections[index].expanded = !_sections[index].expanded;
  _redraw();
}

// Starts the preview action without waiting for it; the action gets a callback through which it
// can ask for a redraw.
void MediaAndDocumentsWidget::openAttachment(std::shared_ptr<ChatMessage> message) {
  runDetached(preview_functions::previewTappedAction(this, _chat, std::move(message),
                                                     [this] { _stateChanged(); }),
              QStringLiteral("MediaAndDocumentsWidget: previewTappedAction"));
}

void MediaAndDocumentsWidget::_stateChanged() {
  mediaAndDocumentsLogger.fine(QStringLiteral("----------==========> _stateChanged ") +
                               mediaHash(this));
  _redraw();
}

void MediaAndDocumentsWidget::_redraw() {
  FrameScheduler::instance().requestRedraw(this, [this] { _build(); });
}

// Three cases: another chat gets a new source, loaded data becomes new sections, and anything
// else, such as the start of a load, only leads to a redraw.
void MediaAndDocumentsWidget::_providerChanged() {
  mediaAndDocumentsLogger.fine(
      QStringLiteral("_providerChanged: ") + _lastChat->guid() + QStringLiteral(" => ") +
      _chat->guid() + QStringLiteral(", isDirty = ") +
      (_provider->isDirty() ? QStringLiteral("true") : QStringLiteral("false")) +
      QStringLiteral(", isLoading = ") +
      (_provider->isLoading() ? QStringLiteral("true") : QStringLiteral("false")) +
      QStringLiteral(", isLoaded = ") +
      (_provider->isLoaded() ? QStringLiteral("true") : QStringLiteral("false")));
  // Compares the pointers, so two Chat objects with the same guid count as different chats.
  if (_chat != _lastChat) {
    _lastChat = _chat;
    _attachmentType = SectionedAttachmentType::media;
    // Stopped before _provider is replaced, because the notifier belongs to the old source and may
    // go with it. The flag has to be cleared too, or _listen would return without listening to the
    // new one.
    _listener.stop();
    _listening = false;
    _provider = newSectionsSource(_chat, _attachmentType);
    _listen();
  } else if (_provider->isLoaded()) {
    _sections = buildAttachmentSections(_provider->months());
    _newListKey = true;
  }
  _redraw();
}

// Rebuilds only the current page; the other keeps its old widget until showPage asks for a redraw.
void MediaAndDocumentsWidget::_build() {
  BuildScope build;
  _title->setText(title());
  QWidget* old = _pages->widget(_pageIndex);
  QWidget* fresh = _pageContent(_pageIndex);
  // The new page goes in before the old one comes out, so the other page keeps its index: [old,
  // documents] becomes [fresh, old, documents] and then [fresh, documents].
  _pages->insertWidget(_pageIndex, fresh);
  _pages->removeWidget(old);
  // removeWidget doesn't delete the page. Deletion is put off because a tap on something inside
  // the old page may have led here.
  old->deleteLater();
  // Set last, since inserting and removing can change which page the stack shows.
  _pages->setCurrentIndex(_pageIndex);
  _newListKey = false;
}

// The page number only picks the empty text; the list itself comes from the sections, whatever the
// page. The result has no parent until the stack adopts it.
QWidget* MediaAndDocumentsWidget::_pageContent(int page) {
  if (_sections.empty()) {
    const auto s = l10n::S::current();
    auto* empty = new QLabel(page == 1 ? s->noDocuments() : s->noMedia());
    empty->setObjectName(QStringLiteral("emptyPage"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    return empty;
  }
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("sectionedList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget();
  list->setObjectName(QStringLiteral("sectionedListBody"));
  if (const auto background = PlatformTheme::instance().themeOf(this).appBarBackground) {
    // The object name in the selector keeps the background from spreading to the tiles and headers
    // inside.
    list->setStyleSheet(
        QStringLiteral("#sectionedListBody { background: %1; }").arg(background->name()));
  }
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int s = 0; s < static_cast<int>(_sections.size()); ++s) {
    column->addWidget(_sectionHeader(s));
    // A collapsed month adds just its header; its tiles are not created until it is opened and the
    // page is built again.
    if (!_sections[s].expanded) continue;
    const auto& rows = _sections[s].getItems();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) column->addWidget(_row(s, r));
  }
  // Takes up the spare height, so that a short list stays at the top instead of spreading out.
  column->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

QWidget* MediaAndDocumentsWidget::_sectionHeader(int index) {
  const _SectionedMessages& section = _sections[index];
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("sectionHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(8, 2, 8, 2);
  QWidget* chevron = PlatformIcons::icon(section.expanded ? QStringLiteral("chevron_down")
                                                          : QStringLiteral("chevron_forward"));
  chevron->setObjectName(QStringLiteral("chevron"));
  // Repeats the icon's name as a property, so that the open or closed state can be read from the
  // widget.
  chevron->setProperty("icon", section.expanded ? QStringLiteral("chevron_down")
                                                : QStringLiteral("chevron_forward"));
  row->addWidget(chevron);
  auto* month = new QLabel(formatWithSkeleton(section.month, u"MMMM y"));
  month->setObjectName(QStringLiteral("month"));
  QFont font = PlatformTheme::instance().themeOf(this).font();
  setLogicalPixelSize(font, currentTextTheme().titleMedium());
  month->setFont(font);
  row->addWidget(month, 1);
  const QColor background = QColor::fromRgba(dark ? 0xFF232323 : 0xFFF4F5F7);
  QColor border = QColor::fromRgba(dark ? 0xFFF9FAFB : 0xFFB6BABF);
  // The border is mostly transparent: "#20f9fafb" in the dark theme (alpha 32) and "#40b6babf" in
  // the light one (alpha 64). It is therefore written with HexArgb below, while the opaque
  // background needs no alpha.
  border.setAlpha(dark ? 32 : 64);
  header->setStyleSheet(
      QStringLiteral("#sectionHeader { background: %1; border-top: 0.5px solid %2;"
                     " border-bottom: 0.5px solid %2; }")
          .arg(background.name(), border.name(QColor::HexArgb)));
  // Makes a plain QWidget paint the background and borders of its style sheet.
  header->setAttribute(Qt::WA_StyledBackground);
  TapCallbacks callbacks;
  // Holds the section's position, not the section, which is replaced when the list is rebuilt.
  callbacks.onTap = [this, index](QPointF, QPointF) { toggleSection(index); };
  auto* area = new TapArea(header, callbacks);
  area->setObjectName(QStringLiteral("sectionHeaderTap"));
  // Gaps in pixels above and below: none for the first header, 2 and 0 for a later collapsed one,
  // 2 and 8 for a later open one.
  const int below = index > 0 && section.expanded ? 8 : 0;
  area->setContentsMargins(0, index > 0 ? 2 : 0, 0, below);
  return area;
}

// The section index must be valid, as it is not checked; a row index past the end gives a loading
// text instead.
QWidget* MediaAndDocumentsWidget::_row(int sectionIndex, int rowIndex) {
  auto& rows = _sections[sectionIndex].getItems();
  if (rowIndex >= static_cast<int>(rows.size())) {
    return new QLabel(l10n::S::current()->statusLoading());
  }
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("tileRow"));
  // One height for all rows, so a row of waiting tiles is as tall as one of finished cards.
  row->setFixedHeight(128);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  const auto& entries = rows[rowIndex].entries;
  for (const MessageEntry& entry : entries) {
    // Null when the source has no message for this guid. The tile then shows dots, and the next
    // build of the page asks again.
    const std::shared_ptr<ChatMessage> message = _provider->messageWithGuid(entry.first);
    QWidget* cell = nullptr;
    if (!message) {
      auto* waiting = new QLabel(QStringLiteral("..."));
      waiting->setObjectName(QStringLiteral("waitingTile"));
      waiting->setFixedSize(48, 48);
      waiting->setAlignment(Qt::AlignCenter);
      // The cell takes its share of the row's width, while the fixed 48 px label stays centred in
      // it.
      cell = new QWidget();
      auto* centre = new QVBoxLayout(cell);
      centre->addWidget(waiting, 0, Qt::AlignCenter);
    } else {
      TapCallbacks callbacks;
      // The captured pointer keeps the message alive as long as its card can be tapped.
      callbacks.onTap = [this, message](QPointF, QPointF) { openAttachment(message); };
      auto* card = new PinnedMessageCard(_chat, message, callbacks);
      card->setObjectName(QStringLiteral("tileCard"));
      card->tapArea()->setObjectName(QStringLiteral("tile"));
      // The card's 4 px of space after it.
      cell = new QWidget();
      auto* spaced = new QHBoxLayout(cell);
      spaced->setContentsMargins(0, 0, 4, 0);
      spaced->addWidget(card);
    }
    layout->addWidget(cell, 25);
  }
  if (entries.size() < kTilesPerRow) {
    // Fills the places of the missing tiles: one entry gets a stretch of 25 beside 75 of empty
    // space, so it stays a quarter wide as in a full row.
    layout->addStretch(static_cast<int>(25 * (kTilesPerRow - entries.size())));
  }
  return row;
}

namespace ui_functions {

// Picks a builder for the chosen entry and shows its page in a floating sheet. The builders hold
// copies of the chat and callback, since they may run after this call has returned.
void mediaAndMessagesSelected(QWidget* context, std::shared_ptr<Chat> chat,
                              std::function<void(QString)> onMessage, MediaAndMessages entry) {
  DialogBuilder builder;
  switch (entry) {
    case MediaAndMessages::mediaAndDocs:
      builder = [chat](Navigator*) -> QWidget* { return new MediaAndDocumentsWidget(chat); };
      break;
    case MediaAndMessages::starredMessages:
      builder = [chat, onMessage](Navigator*) -> QWidget* {
        return new StarredMessagesWidget(chat, onMessage);
      };
      break;
    case MediaAndMessages::messagingSettings:
      // Checked here so that no empty sheet opens. The hook is read again when the sheet builds
      // its page, so a builder set in between is the one used.
      if (!messagingSettingsBuilder()) return;
      builder = [chat](Navigator*) -> QWidget* { return messagingSettingsBuilder()(chat); };
      break;
    case MediaAndMessages::unused:
      return;
  }
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, context,
                                                                  QColor(Qt::transparent)),
              QStringLiteral("mediaAndMessagesSelected"));
}

// Replaces the builder for the whole process; an empty function makes the entry do nothing again.
void setMessagingSettingsPageBuilder(std::function<QWidget*(std::shared_ptr<Chat>)> builder) {
  messagingSettingsBuilder() = std::move(builder);
}

}  // namespace ui_functions
}  // namespace mervo
