/*
 * Lays out the page once in the constructor (bar, headers, search field, add row) and afterwards
 * refills only the contact list and the action button in build(). Search edits and taps that
 * change the selection end in redraw(), which asks the frame scheduler for a later build(), so the
 * list always reflects the search text and _selection as they are at that moment. A tap goes
 * through _selection, which decides whether the chosen GUIDs are handed to the caller or merely
 * recorded. The back button, a finished hand-over, a skip and the action leave through close(),
 * which acts once.
 */
#include "ui/contacts/select_contact_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "state/device_state.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/add_contact_widget.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/contacts/contact_list_presenter.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger selectContactLogger(QStringLiteral("SelectContactWidget"));

QColor selectionDividerColor(const QWidget* context) {
  if (PlatformTheme::instance().isLightMode(context)) {
    // The alpha is set separately because the colour constant is opaque: 64 of 255 gives about a
    // quarter opacity here, 32 about an eighth in the dark branch.
    QColor color = QColor::fromRgba(0xFFB6BABF);
    color.setAlpha(64);
    return color;
  }
  QColor color = QColor::fromRgba(0xFFF9FAFB);
  color.setAlpha(32);
  return color;
}

QFrame* selectionDivider(const QWidget* context) {
  auto* line = new QFrame;
  line->setObjectName(QStringLiteral("selectContactDivider"));
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, selectionDividerColor(context));
  line->setPalette(palette);
  return line;
}

// As high as its content, at most the room the sheet leaves; scrolls always.
class ShrinkingScrollArea : public QScrollArea {
 public:
  // Takes the height from the content itself, since QScrollArea's own hint is capped at a multiple
  // of the font height. The frame counts twice, for top and bottom; content 300 high with no frame
  // gives 300. Before setWidget() there is no content and the base hint applies.
  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    return {content->sizeHint().width(), content->sizeHint().height() + 2 * frameWidth()};
  }
};

class AddContactRow : public QWidget {
 public:
  AddContactRow(bool online, std::function<void()> onTap)
      : _online(online), _onTap(std::move(onTap)) {}

 protected:
  // Acts on release of the left button only, and does nothing if the row was built offline or
  // without a handler.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (_online && event->button() == Qt::LeftButton && _onTap) _onTap();
  }

 private:
  bool _online;
  std::function<void()> _onTap;
};

}  // namespace

QColor contactSheetShade(const QWidget* context) {
  // int(0.75 * 255) cuts 191.25 to an alpha of 191; the dark shade below ends near 204.
  if (PlatformTheme::instance().isLightMode(context)) return QColor(0, 0, 0, int(0.75 * 255));
  QColor shade = QColor::fromRgba(0xFF232323);
  shade.setAlphaF(0.8f);
  return shade;
}

// _selection is built from _options, not from the parameter, which has been moved from by then.
// This relies on _options being declared before _selection in the class, as members are
// initialised in declaration order.
SelectContactWidget::SelectContactWidget(SelectContactOptions options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _selection(_options.multiSelect, _options.preselectedGuids) {
  setObjectName(QStringLiteral("SelectContactWidget"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  // An embedded page has neither bar nor action button, so _actionButton stays null and build()
  // has to test it.
  if (!_options.embedded) {
    buildAppBar();
  }
  const std::optional<QColor> barColor = PlatformTheme::instance().themeOf(this).appBarBackground;

  auto* scroll = new ShrinkingScrollArea;
  scroll->setObjectName(QStringLiteral("selectContactScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  // Adding a header to the layout makes it a child of body once the scroll area takes it, so the
  // page then destroys it.
  for (QWidget* header : _options.headerWidgets) {
    bodyLayout->addWidget(header);
    bodyLayout->addWidget(selectionDivider(this));
  }
  // The text passed to the callback is ignored because build() reads the field itself when it
  // runs.
  _search = new ContactSearchField([this](QString) { redraw(); }, barColor, false);
  bodyLayout->addWidget(_search);
  bodyLayout->addWidget(selectionDivider(this));
  if (_options.showAddContact) {
    _addContactRow = buildAddContactRow();
    bodyLayout->addWidget(_addContactRow);
    bodyLayout->addWidget(selectionDivider(this));
  }
  // The contacts get a container of their own, so that build() can empty it without touching the
  // search field, which keeps its text and focus.
  _list = new QWidget;
  _listLayout = new QVBoxLayout(_list);
  _listLayout->setContentsMargins(0, 0, 0, 0);
  _listLayout->setSpacing(0);
  bodyLayout->addWidget(_list);
  // The body is stretched to the viewport, and this spacer takes the surplus so that a short list
  // stays at the top.
  bodyLayout->addStretch(1);
  // Must exist before build(), which passes it to each contact row.
  _autoClose = new SlidableAutoCloseScope(this);
  _autoClose->watchScrolling(scroll);
  scroll->setWidget(body);
  _layout->addWidget(scroll, 1);
  // The first build runs directly, not through redraw(), and needs _search, _listLayout and
  // _autoClose to be set already.
  build();
}

SelectContactWidget::~SelectContactWidget() = default;

void SelectContactWidget::buildAppBar() {
  const auto s = l10n::S::current();
  QList<QWidget*> actions;
  if (_options.multiSelect) {
    _actionButton = new QPushButton;
    _actionButton->setObjectName(QStringLiteral("selectContactAction"));
    _actionButton->setFlat(true);
    connect(_actionButton, &QPushButton::clicked, this, [this] {
      // The button's meaning is worked out again at the click from the same inputs build() uses
      // for its label, so it follows the current selection and not a stored state.
      const SelectionButton button = _selection.button(bool(_options.onSkip), _options.actionTitle);
      if (button.action == SelectionButtonAction::skip) {
        runDetached(performSkip(), QStringLiteral("SelectContactWidget._performSkip"));
      } else if (button.action == SelectionButtonAction::action) {
        performMultiSelectAction();
      }
    });
    actions << _actionButton;
  }
  QWidget* leading = ui_functions::backButton(this, true, [this] { close(); });
  _appBar = new AccountAppBar(leading, _options.title.value_or(s->contacts()), actions);
  _layout->addWidget(_appBar);
}

QWidget* SelectContactWidget::buildAddContactRow() {
  const auto s = l10n::S::current();
  // Read once and used for the tap, the colour and the label, so the three agree for the life of
  // the row.
  const bool online = DeviceState::instance().online();
  QPointer<SelectContactWidget> self(this);
  auto* row = new AddContactRow(online, [self] {
    if (self)
      runDetached(showAddContactSheet(self), QStringLiteral("SelectContactWidget.addContact"));
  });
  row->setObjectName(QStringLiteral("addContactRow"));
  row->setMinimumHeight(48);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 4, 16, 4);
  QColor color = PlatformTheme::instance().themeOf(this).schemeOnSurface;
  if (!online) color.setAlpha(128);
  layout->addWidget(PlatformIcons::icon(QStringLiteral("add_contact"), color));
  auto* label = new QLabel(online ? s->addContact() : s->addContactNoNetwork());
  label->setObjectName(QStringLiteral("addContactLabel"));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  layout->addWidget(label, 1);
  return row;
}

// Brings button and list in line with the current selection, search text and contacts. Rows are
// created anew each time, so a row's selected mark is fixed at construction and changes only with
// the next build.
void SelectContactWidget::build() {
  BuildScope scope;
  ++_draws;
  _selection.addPreselected(_options.preselectedGuids);
  if (_actionButton) {
    const SelectionButton button = _selection.button(bool(_options.onSkip), _options.actionTitle);
    _actionButton->setText(button.label);
    _actionButton->setEnabled(button.enabled);
  }

  // takeAt() gives up ownership of the layout item, which is deleted here; its widget is a
  // separate object and is destroyed only when control returns to the event loop.
  while (QLayoutItem* item = _listLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // The old rows are about to be destroyed, so their pointers must not stay behind for rows() or
  // listedGuids().
  _rows.clear();

  const QString searchText = _search->text();
  // An empty field means no filter at all, not a search for an empty text.
  const std::optional<QString> filter =
      searchText.isEmpty() ? std::nullopt : std::optional<QString>(searchText);
  const auto account = AccountManager::instance().currentAccount();
  // The current account's own GUID joins the caller's exclusions, so that users are not offered
  // themselves.
  QStringList excluded{account ? account->guid() : QString()};
  excluded << _options.excludedGuids;
  const ContactList contacts = sortedSelectableContacts(
      ContactManager::instance().filteredContacts(_options.filterType, filter), excluded);
  SlidableAutoCloseScope* autoClose = _autoClose;
  QPointer<SelectContactWidget> self(this);
  for (const auto& contact : contacts) {
    auto* row = new ContactListEntryWidget(
        contact,
        [self](QString guid) {
          if (self) self->onContactSelected(guid);
        },
        _selection.contains(contact->guid()), false, _options.denseRows, _options.trustOnAvatar);
    _rows.push_back(row);
    // The layout receives whatever the wrapping returns, while _rows keeps the entry itself, so
    // the two may hold different widgets.
    _listLayout->addWidget(ContactListEntryWidget::wrapWithSlidableActionsIfNeeded(
        _options.withBlockAction, false, false, contact, this, row, autoClose));
    _listLayout->addWidget(selectionDivider(this));
  }
}

void SelectContactWidget::redraw() {
  QPointer<SelectContactWidget> self(this);
  FrameScheduler::instance().requestRedraw(this, [self] {
    // The request runs later, when the page may be destroyed or already closed; both cases drop
    // the build.
    if (self && !self->_closed) self->build();
  });
}

QStringList SelectContactWidget::listedGuids() const {
  QStringList guids;
  for (const auto* row : _rows) guids << row->contact()->guid();
  return guids;
}

void SelectContactWidget::onContactSelected(const QString& guid) {
  // The second argument tells the selection whether a receiver for a hand-over exists.
  const SelectionTapOutcome outcome = _selection.tap(guid, bool(_options.onContactsSelected));
  if (outcome == SelectionTapOutcome::handOver) {
    selectContactLogger.info(QStringLiteral("selectedContactIds: ") +
                             _selection.selected().join(QStringLiteral(", ")));
    runDetached(handOver(_selection.selected()),
                QStringLiteral("SelectContactWidget.onContactsSelected"));
    // A hand-over neither reports a selection change nor redraws; the receiver's answer decides
    // what happens to the page.
    return;
  }
  if (_options.onSelectionChanged) _options.onSelectionChanged(_selection.selected());
  redraw();
}

// Requires onContactsSelected to be set, since calling an empty std::function throws. The page may
// be destroyed while the answer is awaited, so after the await only the guarded pointer is used.
// An answer of false leaves the page open.
QCoro::Task<> SelectContactWidget::handOver(QStringList guids) {
  QPointer<SelectContactWidget> self(this);
  auto answering = _options.onContactsSelected(std::move(guids));
  const bool close = co_await std::move(answering);
  if (self && close) self->close();
}

// Follows the same pattern as handOver() and likewise needs onSkip to be set; it is reached only
// when the button stands for skipping.
QCoro::Task<> SelectContactWidget::performSkip() {
  QPointer<SelectContactWidget> self(this);
  auto answering = _options.onSkip();
  const bool close = co_await std::move(answering);
  if (self && close) self->close();
}

void SelectContactWidget::performMultiSelectAction() {
  if (!_options.onAction) return;
  // Copied first, because closing may destroy the page together with _options before the action is
  // called.
  const std::function<void()> action = _options.onAction;
  close();
  action();
}

void SelectContactWidget::close() {
  if (_closed) return;
  // Set before the route is closed, so that a repeated close() returns at once and a waiting
  // redraw is dropped.
  _closed = true;
  closeRouteOf(this);
}

}  // namespace mervo
