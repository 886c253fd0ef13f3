/*
 * Builds a page with a title bar above a scroll area, whose content depends on the private
 * contacts found at construction: a sorted contact list, or, with none, a search field between two
 * dividers. pickContact wraps the page in a floating sheet and suspends until that sheet closes.
 * The tap callback and the suspended coroutine meet in two shared values, the chosen GUID and a
 * guarded pointer to the page. A tap fills the first and uses the second to take the page's route
 * away, which ends the wait.
 */
#include "ui/composer/contact_picker.h"

#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "state/device_state.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/contacts/contact_list_presenter.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace mervo {
namespace {

// The colour is written as #AARRGGBB, so a translucent divider colour keeps its alpha in the style
// sheet.
QFrame* contactPickerDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet(
      QStringLiteral("color: %1;")
          .arg(PlatformTheme::instance().themeOf(parent).dividerColor.name(QColor::HexArgb)));
  return line;
}

}  // namespace

ContactPicker::ContactPicker(QString title, std::function<void(QString)> onContactSelected,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("contactPicker"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, PlatformTheme::instance().themeOf(this).pageBackground);
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("contactPickerAppBar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(4, 4, 4, 4);
  barRow->addWidget(ui_functions::backButton(this, true));
  auto* heading = new QLabel(title, bar);
  heading->setObjectName(QStringLiteral("contactPickerTitle"));
  heading->setFont(PlatformTheme::instance().fontOf(this, 18, QFont::DemiBold));
  heading->setAlignment(Qt::AlignCenter);
  barRow->addWidget(heading, 1);
  // Room on the right to offset the back button on the left; without it the centred title would
  // sit further right.
  barRow->addSpacing(40);
  column->addWidget(bar);

  auto* area = new QScrollArea(this);
  area->setObjectName(QStringLiteral("contactPickerArea"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Read once: whether the page gets the list or the empty body is settled here for its whole
  // life.
  const std::vector<std::shared_ptr<Contact>> contacts =
      ContactManager::instance().privateContacts();
  if (!contacts.empty()) {
    const auto account = AccountManager::instance().currentAccount();
    // Without a current account the list is sorted with an empty GUID instead of failing.
    _list = new SortedContactListWidget(
        sortedContactList(contacts, account ? account->guid() : QString()),
        std::move(onContactSelected), std::nullopt, false, false, false);
    area->setWidget(_list);
  } else {
    // Needs no parent, since setWidget below hands it to the scroll area.
    auto* body = new QWidget();
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(contactPickerDivider(body));
    _search = new ContactSearchField([](QString) {}, std::nullopt, false, body);
    bodyColumn->addWidget(_search);
    bodyColumn->addWidget(contactPickerDivider(body));
    bodyColumn->addStretch(1);
    area->setWidget(body);
  }
  column->addWidget(area, 1);
}

namespace contact_picker {

QCoro::Task<std::optional<QString>> pickContact(QWidget* context, QString title) {
  // Shared between the tap callback and the coroutine, so it lasts as long as either of them needs
  // it.
  auto picked = std::make_shared<std::optional<QString>>();
  // The callback is made before the picker exists, so it holds this slot, which is filled once the
  // picker is built. The QPointer inside turns null when the picker is destroyed.
  auto sheet = std::make_shared<QPointer<QWidget>>();
  const std::optional<LayoutContext> layout = DeviceState::rootLayoutContext();
  // Falls back from the root layout's width to that of the context's window, and to 0 without a
  // context.
  const double width = layout ? layout->screenWidth : (context ? context->window()->width() : 0);
  QMargins insets = floatingSheetInsets(width, DeviceState::isTabletOrDesktop(layout), {});
  insets.setTop(30);
  insets.setBottom(106);
  const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(context));
  auto showing = floating_modal_widget::showFloatingModalBottomSheet(
      [picked, sheet, title](Navigator*) -> QWidget* {
        auto* picker = new ContactPicker(title, [picked, sheet](QString guid) {
          // The first tap wins; a later one must not close another route.
          if (*picked) return;
          *picked = guid;
          if (Navigator* navigator = Navigator::root(); navigator && *sheet)
            navigator->removeRouteOf(*sheet);
        });
        *sheet = picker;
        return picker;
      },
      context, barrier, insets);
  // `context` is a raw pointer and is used only before this suspension; it may be gone afterwards.
  co_await std::move(showing);
  const std::optional<QString> result = *picked;
  co_return result;
}

}  // namespace contact_picker

}  // namespace mervo
