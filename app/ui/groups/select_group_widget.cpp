/*
 * Shows a searchable list of groups in which a tap toggles a group's selection. Typing in the
 * search field and toggling both end in refresh(), which throws all rows away and builds them anew
 * from the search text, the excluded groups and the current selection. The chats come from
 * GroupSelectionSource, which asks ChatController unless another source has been installed.
 * Because a rebuild deletes the row that was tapped, toggles are put off until the tap handler has
 * returned.
 */
#include "ui/groups/select_group_widget.h"

#include "controller/chat_controller.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/group.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/custom_text_entry_widget.h"

#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger selectGroupLogger(QStringLiteral("SelectGroupWidget"));

// Returns a reference to the pointer so that install() can assign through it. The pointer doesn't
// own the source: whoever installs one must keep it alive until it is replaced or reset with null.
GroupSelectionSource*& installedGroupSelectionSource() {
  static GroupSelectionSource* source = nullptr;
  return source;
}

// A QSet has no fixed order, so the guids are sorted to make equal sets read the same in the log:
// b and a give "{a, b}", an empty set "{}".
QString guidSetText(const QSet<QString>& guids) {
  QStringList sorted(guids.begin(), guids.end());
  sorted.sort();
  return QStringLiteral("{") + sorted.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

CustomTextEntryWidget* chatSearchField(std::function<void(QString)> onChanged) {
  CustomTextEntryOptions search;
  search.hintText = l10n::S::current()->search();
  search.prefixIcon = PlatformIcons::icon(QStringLiteral("search"));
  search.onChanged = std::move(onChanged);
  return new CustomTextEntryWidget(search);
}

namespace {
// A plain line in the theme's divider colour (a sunken frame draws a light edge in the dark).
class DividerLine : public QWidget {
 public:
  DividerLine() {
    setObjectName(QStringLiteral("groupDivider"));
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour is looked up at each paint, so a changed theme shows with the next repaint.
    QPainter(this).fillRect(rect(), PlatformTheme::instance().themeOf(this).dividerColor);
  }
};
}  // namespace

QWidget* chatListDivider() {
  return new DividerLine;
}

GroupSelectionSource::~GroupSelectionSource() = default;

std::vector<std::shared_ptr<Chat>> GroupSelectionSource::filteredChats(
    std::optional<QString> filter) const {
  return ChatController::instance().filteredChats(true, std::move(filter));
}

GroupSelectionSource& GroupSelectionSource::instance() {
  static GroupSelectionSource controller;
  GroupSelectionSource* installed = installedGroupSelectionSource();
  return installed ? *installed : controller;
}

void GroupSelectionSource::install(GroupSelectionSource* source) {
  installedGroupSelectionSource() = source;
}

// The selection is seeded from _options because the parameter has already been moved from; this
// needs _options to be declared before _selection.
SelectGroupWidget::SelectGroupWidget(SelectGroupOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _selection(_options.selectedGroups) {
  setObjectName(QStringLiteral("selectGroup"));
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window,
                      PlatformTheme::instance().themeOf(this).appBarBackground.value_or(
                          background.color(QPalette::Window)));
  setPalette(background);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<SelectGroupWidget> self(this);
  _search = chatSearchField([self](QString text) {
    if (!self) return;
    self->_searchText = std::move(text);
    self->refresh();
  });
  _search->setObjectName(QStringLiteral("selectGroupSearch"));
  layout->addWidget(_search);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  _entries = new QVBoxLayout(body);
  _entries->setContentsMargins(0, 0, 0, 0);
  _entries->setSpacing(0);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  refresh();
}

void SelectGroupWidget::mousePressEvent(QMouseEvent* event) {
  // A press that reaches the page itself takes the focus from the child that has it, such as the
  // search field.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

void SelectGroupWidget::refresh() {
  if (_options.selectedGroups) {
    selectGroupLogger.info(QStringLiteral("selectedGroups = ") +
                           guidSetText(*_options.selectedGroups));
    _selection.merge(*_options.selectedGroups);
  } else {
    selectGroupLogger.info(QStringLiteral("selectedGroups = null"));
  }
  // A layout item doesn't own its widget, so both are deleted here. The stretch at the end has no
  // widget, and deleting that null pointer does nothing.
  while (QLayoutItem* item = _entries->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _listed.clear();
  // An empty search text is passed as no filter at all, not as an empty string to match.
  std::optional<QString> filter;
  if (!_searchText.isEmpty()) filter = _searchText;
  const auto groups = GroupListOrder::groups(GroupSelectionSource::instance().filteredChats(filter),
                                             _options.excludedGroups);
  QPointer<SelectGroupWidget> self(this);
  bool first = true;
  for (const auto& group : groups) {
    // Dividers go only between entries, so three groups get two.
    if (!first) _entries->addWidget(chatListDivider());
    first = false;
    const QString guid = group->guid();
    auto* entry = new ChatListEntryWidget(
        group,
        [self, guid] {
          // The entry is among the widgets the refresh deletes.
          if (self)
            QTimer::singleShot(0, self.data(), [self, guid] {
              // The page is the timer's context, so a shot still pending when the page is deleted
              // never runs.
              if (self) self->toggle(guid);
            });
        },
        _selection.contains(guid), true);
    entry->setProperty("groupGuid", guid);
    _entries->addWidget(entry);
    // _listed keeps the guids in the order shown, without dividers or the tail.
    _listed << guid;
  }
  // Two empty rows at the end.
  auto* tail = new QWidget;
  // Comes to 96 pixels; the stretch after it keeps a short list at the top.
  tail->setFixedHeight(2 * 48);
  _entries->addWidget(tail);
  _entries->addStretch(1);
}

// The selection changes first, so the callback receives the new set, and the rows are rebuilt last
// to show it.
void SelectGroupWidget::toggle(const QString& guid) {
  _selection.toggle(guid);
  if (_options.onGroupsSelected) _options.onGroupsSelected(_selection.set());
  refresh();
}

}  // namespace mervo
