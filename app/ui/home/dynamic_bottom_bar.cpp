/*
 * Draws the row of icon buttons under the home page and renews it when the selected item, a
 * provider or the palette changes. bottomBarButtons decides the row without widgets; build turns
 * that list into tool buttons, each wrapped in an activity badge. After construction these
 * triggers reach build through a FrameScheduler redraw request. build then compares the selection
 * and a text signature with the last run and leaves the widgets alone if both match. Listening
 * starts from a call that the first build posts to the scheduler, and the destructor takes down
 * the badges before the subscriptions.
 */
#include "ui/home/dynamic_bottom_bar.h"

#include "config/application_configuration.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/locale_settings_manager.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/badges.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace mervo {

namespace {
const Logger dynamicBottomBarLogger("DynamicBottomBar");

// Gives the object's address in hexadecimal, so that the log lines of two bars can be told apart;
// an address of 255 would read "ff".
QString bottomBarHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

// Gives the partner buttons' badges a callable probe that answers false; an empty std::function
// would throw if it were called.
bool neverActive() {
  return false;
}
}  // namespace

// Two list views can share a button: addressBook highlights contacts, and unreadMessages
// highlights chats. An item without a button, such as feeds, highlights none; the same goes for
// contacts and settings while trellanEnabled is true, since that row leaves their buttons out.
std::vector<BottomBarButton> bottomBarButtons(BottomBarItem selected, bool trellanEnabled,
                                              bool updateAvailable) {
  const auto s = l10n::S::current();
  BottomBarButton contacts{
      QStringLiteral("contacts"), QStringLiteral("contacts"), s->contacts(),
      selected == BottomBarItem::contacts || selected == BottomBarItem::addressBook,
      BottomBarItem::contacts};
  contacts.providers = &BottomBarState::contactProcessingProviders;
  contacts.probe = &BottomBarState::contactProcessingActive;
  // The tooltip reads chats while the unread messages are selected and unread messages for every
  // other selection. The tap item is chats either way, so the button itself does no toggling.
  BottomBarButton chats{
      QStringLiteral("chats"), QStringLiteral("chats"),
      selected == BottomBarItem::unreadMessages ? s->chats() : s->unreadMessages(),
      selected == BottomBarItem::chats || selected == BottomBarItem::unreadMessages,
      BottomBarItem::chats};
  chats.providers = &BottomBarState::messageProcessingProviders;
  chats.probe = &BottomBarState::messageProcessingActive;
  BottomBarButton settings{QStringLiteral("settings"), QStringLiteral("settings"), s->settings(),
                           selected == BottomBarItem::settings, BottomBarItem::settings};
  settings.providers = &BottomBarState::jobProcessingProviders;
  settings.probe = &BottomBarState::jobProcessingActive;
  // The update mark is hidden while the settings are the selected item, even if the update is
  // still there.
  settings.updateBadge = updateAvailable && selected != BottomBarItem::settings;
  // The three buttons keep the default flex of 33, so each gets a third of the width (33 of 99).
  if (!trellanEnabled) return {contacts, chats, settings};

  // The partner tooltips are fixed English words, not l10n texts, so a change of language leaves
  // them as they are.
  const auto partner = [selected](const char* name, const char* icon, const char* tooltip,
                                  BottomBarItem item, bool ideasProviders) {
    BottomBarButton button{QString::fromLatin1(name),
                           QString::fromLatin1(icon),
                           QString::fromLatin1(tooltip),
                           selected == item,
                           item,
                           20};
    // For trellanHome and trellans providers stays null, and build then hands the badge an empty
    // notifier list.
    if (ideasProviders) button.providers = &BottomBarState::ideasProcessingProviders;
    button.probe = &neverActive;
    return button;
  };
  // Five buttons of 20 share the width evenly, 20 of 100 each. Left at 33, chats would take 33 of
  // 113 and push the others together.
  chats.flex = 20;
  return {partner("trellanHome", "home", "Home", BottomBarItem::trellanHome, false),
          partner("trellans", "trellan", "Trellans", BottomBarItem::trellans, false),
          partner("tasks", "tasks", "Tasks", BottomBarItem::tasks, true),
          partner("ideas", "ideas", "Ideas", BottomBarItem::ideas, true), chats};
}

DynamicBottomBar::DynamicBottomBar(std::vector<ChangeNotifier*> providers, QWidget* parent)
    : QWidget(parent), _row(new QHBoxLayout(this)) {
  // This only stores the subscriptions; their callback is attached later, in engageListeners.
  for (ChangeNotifier* notifier : providers) _listeningTo.emplace_back(notifier);
  dynamicBottomBarLogger.fine(QStringLiteral("createState: called."));
  dynamicBottomBarLogger.fine(QStringLiteral("initState: called (") + bottomBarHash(this) +
                              QLatin1Char(')'));
  setObjectName(QStringLiteral("bottomBar"));
  setFixedHeight(kHeight);
  _row->setContentsMargins(0, 0, 0, 0);
  _row->setSpacing(0);
  build();
}

DynamicBottomBar::~DynamicBottomBar() {
  dynamicBottomBarLogger.fine(QStringLiteral("dispose for (") + bottomBarHash(this) +
                              QLatin1Char(')'));
  // The badges stop listening before the bar's own listeners go.
  for (ActiveBadgeWidget* badge : _badges) delete badge;
  _badges.clear();
  for (ChangeSubscription& subscription : _listeningTo) {
    // A bar destroyed before engageListeners ran has subscriptions that never started, so there is
    // nothing to stop or log for them.
    if (!subscription.listening()) continue;
    subscription.stop();
    dynamicBottomBarLogger.fine(QStringLiteral("dispose: ChangeNotifier listener removed"));
  }
  _listeningTo.clear();
  _stateListener.stop();
}

// build posts this call on each run until the flag is set, so more than one may be waiting; the
// flag makes the later ones return without attaching the callbacks twice.
void DynamicBottomBar::engageListeners() {
  if (_listenersEngaged) return;
  _listenersEngaged = true;
  _stateListener.listen(&BottomBarState::instance(), [this] { _stateChanged(); });
  for (ChangeSubscription& subscription : _listeningTo) {
    if (subscription.listen([this] { _providerChanged(); })) {
      dynamicBottomBarLogger.fine(QStringLiteral("_engageListeners: ChangeNotifier added"));
    }
  }
}

void DynamicBottomBar::_stateChanged() {
  dynamicBottomBarLogger.fine(QStringLiteral("----------==========> _stateChanged ") +
                              bottomBarHash(this));
  FrameScheduler::instance().requestRedraw(this, [this] { build(); });
}

void DynamicBottomBar::_providerChanged() {
  dynamicBottomBarLogger.fine(QStringLiteral("----------==========> _providerChanged ") +
                              bottomBarHash(this));
  FrameScheduler::instance().requestRedraw(this, [this] { build(); });
}

void DynamicBottomBar::build() {
  BuildScope scope;
  if (!_listenersEngaged) {
    FrameScheduler::instance().postBuild(this, [this] { engageListeners(); });
  }
  const BottomBarItem selected = BottomBarState::instance().selectedBottomBarItem();
  // This must be compared before _lastItem is overwritten. The highlight is not part of the
  // signature, so this flag alone makes a mere change of selection redraw the icons.
  const bool changed = selected != _lastItem;
  _lastItem = selected;
  const bool trellan = LocaleSettingsManager::instance().getTrellanEnabled();
  const bool update = ApplicationConfiguration::instance().updateInfo().has_value();
  _buttons = bottomBarButtons(selected, trellan, update);
  const QColor accent = CustomColors::instance().accentColor();
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const QColor normal = theme.appBarForeground;
  const QColor surface =
      PlatformTheme::instance().chatStreamAppBarColor(this).value_or(theme.bottomBarBackground);
  // The icons are drawn in the theme's colours: a theme change makes them anew.
  QString signature =
      accent.name(QColor::HexArgb) + normal.name(QColor::HexArgb) + surface.name(QColor::HexArgb);
  // The names cover the switch between the rows of three and five, the tooltips a new language and
  // the digit the update mark. The colours already make the text non-empty, so the first build
  // cannot match the empty _signature.
  for (const BottomBarButton& button : _buttons) {
    signature += button.name + button.tooltip + QString::number(int(button.updateBadge));
  }
  // Unchanged, the badges keep their identity (and their blinking).
  if (!changed && signature == _signature) return;
  _signature = signature;
  // The badges have to be deleted explicitly: deleting a layout item does not delete its widget,
  // so clearing the layout alone would leave the old badges as children of the bar.
  for (ActiveBadgeWidget* badge : _badges) delete badge;
  _badges.clear();
  while (QLayoutItem* item = _row->takeAt(0)) delete item;

  for (const BottomBarButton& spec : _buttons) {
    auto* button = new QToolButton();
    button->setObjectName(spec.name);
    button->setIcon(PlatformIcons::qicon(spec.icon, spec.highlighted ? accent : normal, 32));
    button->setIconSize(QSize(32, 32));
    // A cell of 48: the badge's card (48 at least) fits it and the dot stays clear of the icon.
    button->setFixedSize(48, 48);
    button->setAutoRaise(true);
    button->setToolTip(spec.tooltip);
    button->setProperty("highlighted", spec.highlighted);
    // Copied out because build replaces _buttons on every run, even when it keeps the widgets; a
    // reference to spec would dangle in the click handler.
    const BottomBarItem item = spec.tapItem;
    connect(button, &QToolButton::clicked, this,
            [item] { BottomBarState::instance().itemSelected(item); });
    QWidget* child = spec.updateBadge ? ui_functions::badgedWidget(this, button) : button;
    auto* badge = new ActiveBadgeWidget(
        child, spec.providers ? spec.providers() : std::vector<ChangeNotifier*>{}, spec.probe);
    badge->setObjectName(spec.name + QStringLiteral("Badge"));
    // The same expression gives paintEvent its fill, so the badge's canvas matches the bar behind
    // it; change both together.
    badge->setCanvasColor(surface);
    _badges.push_back(badge);
    _row->addWidget(badge, spec.flex, Qt::AlignHCenter | Qt::AlignTop);
  }
}

void DynamicBottomBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A palette change that leaves the signature's colours equal ends in build's early return and
  // keeps the badges.
  if (event->type() == QEvent::PaletteChange) {
    FrameScheduler::instance().requestRedraw(this, [this] { build(); });
  }
}

void DynamicBottomBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  painter.fillRect(rect(), PlatformTheme::instance().chatStreamAppBarColor(this).value_or(
                               theme.bottomBarBackground));
  QPen pen(theme.dividerColor);
  pen.setWidthF(0.3);
  painter.setPen(pen);
  // The pen is 0.3 wide and centred on y = 0.15, so the divider covers 0 to 0.3 and lies inside
  // the bar; at y = 0 half of it would be cut off.
  painter.drawLine(QPointF(0, 0.15), QPointF(width(), 0.15));
}

}  // namespace mervo
