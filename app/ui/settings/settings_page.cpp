#include "ui/settings/settings_page.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "state/locale_controller.h"
#include "ui/account/account_app_bar.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {

SettingsPage::SettingsPage(const QString& objectName, bool closing, QWidget* parent)
    : QWidget(parent),
      _closing(closing),
      _layout(new QVBoxLayout(this)),
      _locale(&LocaleController::instance()) {
  setObjectName(objectName);
  setAutoFillBackground(true);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsContent"));
  _scrollLayout = new QVBoxLayout(content);
  _scrollLayout->setContentsMargins(0, 0, 0, 0);
  _scrollLayout->setSpacing(0);
  _scrollLayout->addStretch(1);
  scroll->setWidget(content);
  _viewport = scroll->viewport();
  _viewport->installEventFilter(this);
  QPointer<SettingsPage> self(this);
  _locale.listen([self] {
    if (self && self->_builds > 0) self->refresh();
  });
  _layout->addWidget(scroll, 1);
}

namespace {
constexpr char kPageWidthLess[] = "pageWidthLess";
}  // namespace

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _viewport && event->type() == QEvent::Resize) applyPageWidths();
  return QWidget::eventFilter(watched, event);
}

void SettingsPage::applyPageWidths() {
  // The viewport, not the page: a vertical scroll bar of the page takes its share.
  const int width = _viewport->width();
  if (width <= 0) return;
  for (QWidget* row : findChildren<QWidget*>()) {
    const QVariant less = row->property(kPageWidthLess);
    if (less.isValid()) row->setFixedWidth(std::max(0, width - less.toInt()));
  }
}

QLabel* SettingsPage::titleLabel() const {
  auto* bar = qobject_cast<AccountAppBar*>(_appBar.data());
  return bar ? bar->titleLabel() : nullptr;
}

void SettingsPage::buildAppBar() {
  if (_appBar) {
    _layout->removeWidget(_appBar);
    _appBar->deleteLater();
  }
  QWidget* leading = ui_functions::backButton(this, _closing);
  _appBar = new AccountAppBar(leading, title(), {ui_functions::getAppInfoMenu(this)});
  _layout->insertWidget(0, _appBar);
}

void SettingsPage::refresh() {
  BuildScope scope;
  ++_builds;
  buildAppBar();
  if (_body) {
    _scrollLayout->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("settingsBody"));
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);
  _body = body;
  buildBody(list);
  _scrollLayout->insertWidget(0, body);
  applyPageWidths();
}

namespace settings_rows {
namespace {

QCoro::Task<> askThenResetTask(QString title, QString message, QString alternate,
                               std::function<void()> onReset) {
  bool reset = false;
  AlertOptions options;
  options.alternateButtonTitle = alternate;
  co_await showAlertDialog(
      l10n::S::current()->cancel(), message,
      [&reset](AlertDialogButton button) { reset = button == AlertDialogButton::alternateButton; },
      title, options);
  if (reset && onReset) onReset();
}

}  // namespace

QWidget* switchRow(const QString& title, bool value, std::function<void()> toggle,
                   const QString& objectName, QWidget* leading, bool enabled) {
  QCheckBox* control = ui_functions::platformSwitch(value, [toggle](bool) {
    if (toggle) toggle();
  });
  control->setObjectName(objectName + QStringLiteral("Switch"));
  control->setEnabled(enabled && toggle);
  CustomListTileOptions options;
  options.leading = leading;
  options.title = title;
  options.trailing = control;
  if (enabled && toggle) options.onTap = toggle;
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(objectName);
  return tile;
}

QWidget* textRow(const QString& title, const QString& trailingText, std::function<void()> onTap,
                 const QString& objectName, QWidget* trailingIcon) {
  CustomListTileOptions options;
  options.title = title;
  if (trailingIcon) {
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(trailingText);
    text->setObjectName(QStringLiteral("customListTileTrailingText"));
    row->addWidget(text);
    row->addWidget(trailingIcon);
    options.trailing = trailing;
  } else {
    options.trailingText = trailingText;
  }
  const bool tappable = static_cast<bool>(onTap);
  options.onTap = std::move(onTap);
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(objectName);
  tile->setProperty("tappable", tappable);
  return tile;
}

QWidget* iconHead(const QString& iconName, int iconSize, const QString& text,
                  const QString& objectName, const QString& textName) {
  auto* head = new QWidget;
  head->setObjectName(objectName);
  auto* column = new QVBoxLayout(head);
  QWidget* icon = PlatformIcons::icon(iconName, std::nullopt, false, iconSize);
  icon->setFixedSize(iconSize, iconSize);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = new QLabel(text);
  label->setObjectName(textName);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  column->addWidget(label);
  return head;
}

QWidget* destructiveRow(CustomListTileOptions options, const QString& objectName) {
  options.isDestructive = true;
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(objectName);
  // The shared tile draws a destructive title in the larger title style; on the settings pages
  // every row has one size, and red alone marks it.
  if (auto* title = tile->findChild<QLabel*>(QStringLiteral("customListTileTitle"))) {
    title->setFont(QFont());
  }
  return tile;
}

QWidget* resetCard(const QString& label, std::function<void()> onTap, const QString& objectName,
                   const std::optional<QString>& footer) {
  CustomListTileOptions options;
  options.leading = PlatformIcons::icon(QStringLiteral("undo"), CustomColors::red());
  options.title = label;
  options.onTap = std::move(onTap);
  return new GroupedWidget({destructiveRow(std::move(options), objectName)}, std::nullopt, footer);
}

QCoro::Task<std::optional<int>> showChoiceDialog(QString title, QStringList options) {
  DialogBuilder builder = [title, options](Navigator* navigator) -> QWidget* {
    QPointer<Navigator> guard(navigator);
    QList<QWidget*> rows;
    for (int i = 0; i < options.size(); ++i) {
      QWidget* row = ui_functions::optimizedDialogOption(
          [guard, i] {
            if (guard) guard->pop(i);
          },
          options[i]);
      row->setObjectName(QStringLiteral("choiceOption"));
      rows << row;
    }
    QWidget* dialog = ui_functions::simpleDialog(rows, title);
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("simpleDialogTitle"))) {
      label->setAlignment(Qt::AlignCenter);
    }
    // The box's style sheet names the box: renamed, it keeps its surface only with the sheet
    // renamed too.
    dialog->setObjectName(QStringLiteral("choiceDialog"));
    dialog->setStyleSheet(dialog->styleSheet().replace(QStringLiteral("#simpleDialog"),
                                                       QStringLiteral("#choiceDialog")));
    return dialog;
  };
  auto showing = ui_functions::showPlatformDialog(std::move(builder));
  const QVariant chosen = co_await std::move(showing);
  if (!chosen.isValid()) co_return std::nullopt;
  const int index = chosen.toInt();
  co_return index;
}

void followPageWidth(QWidget* row, int less) {
  row->setProperty(kPageWidthLess, less);
}

void flushStored() {
  runDetached(SettingsManager::instance().flushSettings(false), QStringLiteral("flushSettings"));
}

void flushOnClose() {
  runDetached(SettingsManager::instance().flushSettings(true), QStringLiteral("flushSettings"));
}

void askThenReset(const QString& title, const QString& message, const QString& alternate,
                  std::function<void()> onReset, const QString& taskName) {
  runDetached(askThenResetTask(title, message, alternate, std::move(onReset)), taskName);
}

}  // namespace settings_rows

}  // namespace mervo
