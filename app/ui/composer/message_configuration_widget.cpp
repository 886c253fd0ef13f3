/*
 * Builds the message options page as a title bar above a scrolling column of option groups. The
 * constructor creates this frame once, and each rebuilt signal of the presenter then runs build(),
 * which drops the groups and makes new ones from the presenter's current answers. Control goes the
 * other way through callbacks: a tapped row or switch calls the presenter, which holds the
 * configuration. Callbacks keep guarded pointers to the presenter and to the page instead of
 * relying on their lifetime. Nothing here stores an option's value, so a new row must take its
 * state from the presenter while it is being built.
 */
#include "ui/composer/message_configuration_widget.h"

#include "generated/l10n/l10n.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

// Takes the place of a group when there is no configuration, so that the group methods return a
// real widget in that case too and build() can add the result without a null check.
QWidget* emptyGroup() {
  auto* placeholder = new QWidget();
  placeholder->setFixedSize(1, 1);
  return placeholder;
}

// The object name goes on the tile itself, while the caller gets whatever
// materialWrappedListTile() returns for it. A search by name therefore yields the tile. Either
// trailing or trailingText may be left out, as nullptr or std::nullopt.
QWidget* optionRow(const QString& objectName, const QString& title, QWidget* trailing,
                   std::optional<QString> trailingText, std::function<void()> onTap) {
  CustomListTileOptions options;
  options.title = title;
  options.trailing = trailing;
  options.trailingText = std::move(trailingText);
  options.onTap = std::move(onTap);
  auto* row = new CustomListTile(std::move(options));
  row->setObjectName(objectName);
  return custom_list_tile::materialWrappedListTile(row);
}

// The new value of the switch is dropped, because the handlers ask the presenter to toggle and
// don't pass a state. The switch must therefore be created with the presenter's own value in on,
// or it would show the opposite of what a tap does.
QCheckBox* optionSwitch(const QString& objectName, bool on, std::function<void()> onChanged) {
  QCheckBox* box = ui_functions::platformSwitch(on, [onChanged](bool) { onChanged(); });
  box->setObjectName(objectName);
  return box;
}

}  // namespace

MessageConfigurationWidget::MessageConfigurationWidget(
    MessageConfigurationPresenter::Options options,
    std::shared_ptr<MessageConfiguration> configuration,
    std::function<void(std::shared_ptr<MessageConfiguration>)> onChanged, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("messageConfigurationWidget"));
  // As a child of the page the presenter is destroyed with it. The three arguments are moved away
  // here and must not be read further down.
  _presenter = new MessageConfigurationPresenter(std::move(options), std::move(configuration),
                                                 std::move(onChanged), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("messageConfigurationAppBar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(4, 4, 4, 4);
  barRow->addWidget(ui_functions::backButton(this, true));
  auto* title = new QLabel(l10n::S::current()->messageSettings(), bar);
  title->setObjectName(QStringLiteral("messageConfigurationTitle"));
  title->setFont(PlatformTheme::instance().fontOf(this, 18, QFont::DemiBold));
  title->setAlignment(Qt::AlignCenter);
  barRow->addWidget(title, 1);
  // Keeps room on the right opposite the back button, so that the centred title isn't pushed as
  // far off the middle of the bar.
  barRow->addSpacing(40);
  column->addWidget(bar);
  auto* area = new QScrollArea(this);
  area->setObjectName(QStringLiteral("messageConfigurationList"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  _body = new QWidget();
  _groups = new QVBoxLayout(_body);
  _groups->setContentsMargins(0, 12, 0, 12);
  _groups->setSpacing(12);
  area->setWidget(_body);
  // Has to follow setWidget(), which turns the automatic background of its widget on. Set earlier,
  // this would be undone and the body would paint over the page's background.
  _body->setAutoFillBackground(false);
  column->addWidget(area, 1);
  // The first groups come through the signal as well, so the connection must exist before
  // rebuild() is called; otherwise the page would start empty.
  connect(_presenter, &Presenter::rebuilt, this, &MessageConfigurationWidget::build);
  _presenter->rebuild();
}

void MessageConfigurationWidget::build() {
  // takeAt() hands the item over to us but leaves its widget alive, so both are released
  // separately. The widget goes through deleteLater() because a rebuild may be running inside a
  // signal of a switch in that same group. The stretch at the end has no widget, and only its item
  // is deleted.
  while (QLayoutItem* item = _groups->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  if (_presenter->offers(MessageConfigurationType::selfDestruct))
    _groups->addWidget(_selfDestructionSettings());
  if (_presenter->offers(MessageConfigurationType::shippingDate))
    _groups->addWidget(_scheduleMessageSettings());
  if (_presenter->offersProhibitions()) _groups->addWidget(_options());
  // Pushes the groups to the top when they are shorter than the page. The loop above removed the
  // previous stretch, so there is one at a time.
  _groups->addStretch(1);
}

// The switch and its row share one handler, so a tap on either toggles the self-destruction. The
// two rows below show the presenter's texts and pass the page on as the context for their dialogs.
QWidget* MessageConfigurationWidget::_selfDestructionSettings() {
  if (!_presenter->configuration()) return emptyGroup();
  const auto s = l10n::S::current();
  QPointer<MessageConfigurationPresenter> p = _presenter;
  QPointer<QWidget> self = this;
  auto toggle = [p] {
    if (p) p->_toggleDestruction();
  };
  QList<QWidget*> rows{optionRow(QStringLiteral("optionSelfDestruct"), s->selfDestructingMessage(),
                                 optionSwitch(QStringLiteral("optionSelfDestructSwitch"),
                                              p->destructionOn(), toggle),
                                 std::nullopt, toggle),
                       optionRow(QStringLiteral("optionVanishAfter"), s->selfDestructAfterTitle(),
                                 nullptr, p->ttlText(),
                                 [p, self] {
                                   if (p) p->selectTtl(self);
                                 }),
                       optionRow(QStringLiteral("optionVanishOn"), s->selfDestructOnTitle(),
                                 nullptr, p->destructionTimeText(), [p, self] {
                                   if (p) p->selectDestructionTime(self);
                                 })};
  auto* group = new GroupedWidget(rows);
  group->setObjectName(QStringLiteral("selfDestructionGroup"));
  return group;
}

// Here the row and its switch do different things: the switch turns the scheduled sending on or
// off, while a tap on the row goes straight to choosing the date. Both may need a dialog, hence
// the page as context.
QWidget* MessageConfigurationWidget::_scheduleMessageSettings() {
  if (!_presenter->configuration()) return emptyGroup();
  const auto s = l10n::S::current();
  QPointer<MessageConfigurationPresenter> p = _presenter;
  QPointer<QWidget> self = this;
  auto* trailing = new QWidget();
  auto* trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  // The label exists only while a moment is set. Without one the trailing part holds just the
  // switch.
  if (p->scheduled()) {
    auto* when = new QLabel(p->shippingText());
    when->setObjectName(QStringLiteral("optionScheduleText"));
    trailingRow->addWidget(when);
  }
  trailingRow->addWidget(
      optionSwitch(QStringLiteral("optionScheduleSwitch"), p->scheduled(), [p, self] {
        if (p) p->_toggleShippingDate(self);
      }));
  auto* group = new GroupedWidget({optionRow(QStringLiteral("optionSchedule"), s->scheduleMessage(),
                                             trailing, std::nullopt, [p, self] {
                                               if (p) p->_selectShippingDate(self);
                                             })});
  group->setObjectName(QStringLiteral("scheduleGroup"));
  return group;
}

QWidget* MessageConfigurationWidget::_options() {
  if (!_presenter->configuration()) return emptyGroup();
  const auto s = l10n::S::current();
  QPointer<MessageConfigurationPresenter> p = _presenter;
  struct Prohibition {
    MessageConfigurationType type;
    QString name;
    QString title;
  };
  // The order of this table is the order of the rows, whatever the order in the option set. With
  // prohibitCopy and prohibitSharing offered, the page shows two rows, copy above sharing, and the
  // switch of the first is named optionProhibitCopySwitch.
  const Prohibition prohibitions[] = {
      {MessageConfigurationType::prohibitCopy, QStringLiteral("optionProhibitCopy"),
       s->prohibitCopyMessage()},
      {MessageConfigurationType::prohibitForwarding, QStringLiteral("optionProhibitForwarding"),
       s->prohibitForwardMessage()},
      {MessageConfigurationType::prohibitSharing, QStringLiteral("optionProhibitSharing"),
       s->prohibitShareMessage()},
  };
  QList<QWidget*> rows;
  for (const Prohibition& prohibition : prohibitions) {
    if (!p->offers(prohibition.type)) continue;
    // Copied by value into the handler, which runs long after this loop and its local table are
    // gone.
    const MessageConfigurationType type = prohibition.type;
    auto toggle = [p, type] {
      if (p) p->toggleProhibition(type);
    };
    rows << optionRow(
        prohibition.name, prohibition.title,
        optionSwitch(prohibition.name + QStringLiteral("Switch"), p->prohibition(type), toggle),
        std::nullopt, toggle);
  }
  auto* group = new GroupedWidget(rows);
  group->setObjectName(QStringLiteral("prohibitionGroup"));
  return group;
}

}  // namespace mervo
