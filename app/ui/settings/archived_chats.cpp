/*
 * Builds the page of archived chats, with a search field above the rows and an unarchive action on
 * each row. Reads and the unarchiving go through a replaceable source, which by default forwards
 * to the chat controller. A changed search text and a finished unarchive both lead to refresh,
 * which asks the source again and rebuilds the rows from nothing. The constructor must have made
 * the empty text, the entries layout and the card before its closing refresh, which uses them.
 */
#include "ui/settings/archived_chats.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/model_services.h"
#include "state/device_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/groups/select_group_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Keeps the installed source in a function-local static, so the slot exists from the first call,
// whenever that comes. The returned reference lets install write to the slot and instance read it.
ArchivedChatsSource*& installedArchivedSource() {
  static ArchivedChatsSource* source = nullptr;
  return source;
}

}  // namespace

ArchivedChatsSource::~ArchivedChatsSource() = default;

std::vector<std::shared_ptr<Chat>> ArchivedChatsSource::archivedChats(
    std::optional<QString> filter) const {
  return ChatController::instance().archivedChats(std::move(filter));
}

QCoro::Task<> ArchivedChatsSource::unarchiveChat(std::shared_ptr<Chat> chat) {
  auto unarchiving = ChatController::instance().unarchiveChat(std::move(chat));
  co_await std::move(unarchiving);
}

QString ArchivedChatsSource::tenantUsername() const {
  return services::tenantUsername();
}

// The slot is looked up at each call, so a source installed while a page is open serves its next
// refresh. With null in the slot the controller-backed object answers.
ArchivedChatsSource& ArchivedChatsSource::instance() {
  static ArchivedChatsSource controller;
  ArchivedChatsSource* installed = installedArchivedSource();
  return installed ? *installed : controller;
}

void ArchivedChatsSource::install(ArchivedChatsSource* source) {
  installedArchivedSource() = source;
}

ArchivedChats::ArchivedChats(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("archivedChats"));
  const auto s = l10n::S::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(
      new AccountAppBar(ui_functions::backButton(this, false), s->archivedChats(), {}));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  _body = new QVBoxLayout(body);
  _body->setContentsMargins(0, 8, 0, 8);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  QPointer<ArchivedChats> self(this);
  _search = chatSearchField([self](QString text) {
    if (!self) return;
    // The text is kept in the page because the refresh after an unarchive must apply the same
    // filter again.
    self->_searchText = std::move(text);
    self->refresh();
  });
  _search->setObjectName(QStringLiteral("archivedChatsSearch"));

  _empty = new QLabel(s->noArchivedChatsMessage());
  _empty->setObjectName(QStringLiteral("noArchivedChats"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  _body->addWidget(_empty, 1);

  auto* explanation = new QLabel(s->archivedChatsExplanation());
  explanation->setObjectName(QStringLiteral("archivedChatsExplanation"));
  explanation->setAlignment(Qt::AlignCenter);
  explanation->setWordWrap(true);
  explanation->setContentsMargins(16, 12, 16, 12);
  auto* entries = new QWidget;
  _entries = new QVBoxLayout(entries);
  _entries->setContentsMargins(0, 0, 0, 0);
  _entries->setSpacing(0);
  // Two empty rows at the end.
  auto* tail = new QWidget;
  tail->setFixedHeight(2 * 48);
  _card = new GroupedWidget({explanation, chatListDivider(), _search, entries, tail});
  _card->setObjectName(QStringLiteral("archivedChatsCard"));
  _body->addWidget(_card);
  _body->addStretch(1);
  refresh();
}

void ArchivedChats::mousePressEvent(QMouseEvent* event) {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

void ArchivedChats::refresh() {
  const auto s = l10n::S::current();
  ArchivedChatsSource& source = ArchivedChatsSource::instance();
  // Asked without the filter, so a search with no match still leaves the card and its search field
  // in place. Only an empty archive swaps them for the empty text.
  const bool none = source.archivedChats(std::nullopt).empty();
  _empty->setVisible(none);
  _card->setVisible(!none);
  // These pointers refer to widgets the loop below deletes, so they are dropped first and none is
  // left dangling.
  _rows.clear();
  while (QLayoutItem* item = _entries->takeAt(0)) {
    // Deleting a layout item does not delete the widget it holds, so both are deleted.
    delete item->widget();
    delete item;
  }
  if (none) return;

  std::optional<QString> filter;
  if (!_searchText.isEmpty()) filter = _searchText;
  std::vector<std::shared_ptr<Chat>> chats = source.archivedChats(filter);
  GroupListOrder::sortArchived(chats, source.tenantUsername());
  const double extent = DeviceState::isTabletOrDesktop() ? 0.25 : 0.4;
  QPointer<ArchivedChats> self(this);
  bool first = true;
  for (const auto& chat : chats) {
    // Dividers go only between rows: three chats give five widgets in the layout, while _rows
    // holds three.
    if (!first) _entries->addWidget(chatListDivider());
    first = false;
    // A tap opens nothing; the entry marks the chat read on its own.
    auto* entry = new ChatListEntryWidget(
        chat, [] {}, false, false);
    VersatileSlideableAction unarchive;
    unarchive.label = s->unarchive();
    unarchive.icon = QStringLiteral("archive");
    unarchive.backgroundColor = PlatformTheme::instance().themeColorsOf(this).blue();
    unarchive.foregroundColor = Qt::white;
    unarchive.onPressed = [self, chat] {
      if (self) runDetached(self->unarchive(chat), QStringLiteral("ArchivedChats.unarchive"));
    };
    SlidablePane end;
    end.extentRatio = extent;
    end.actions = {unarchive};
    auto* row = new SlidableRow(entry, std::nullopt, end);
    row->setProperty("chatGuid", chat->guid());
    _rows.push_back(row);
    _entries->addWidget(row);
  }
}

// Refreshes only after the source has finished, so the new query sees the result. The page may be
// closed during the wait, hence the guarded pointer taken before it.
QCoro::Task<> ArchivedChats::unarchive(std::shared_ptr<Chat> chat) {
  QPointer<ArchivedChats> self(this);
  auto unarchiving = ArchivedChatsSource::instance().unarchiveChat(std::move(chat));
  co_await std::move(unarchiving);
  // The row that asked is among the widgets the refresh deletes.
  if (self)
    QTimer::singleShot(0, self.data(), [self] {
      if (self) self->refresh();
    });
}

}  // namespace mervo
