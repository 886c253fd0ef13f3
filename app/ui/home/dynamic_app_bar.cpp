#include "ui/home/dynamic_app_bar.h"

#include "config/globals.h"
#include "config/mdm_controller.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "state/device_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger dynamicAppBarLogger("DynamicAppBar");

QString appBarHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

QString versionLine() {
  const std::optional<PackageInfo>& info = Globals::packageInfo();
  const QString version =
      info && !info->version.isEmpty() ? info->version : QStringLiteral("1.0.0");
  const QString build =
      info && !info->buildNumber.isEmpty() ? info->buildNumber : QStringLiteral("1");
  return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

// The round avatar of the partner module's tabs; a tap opens the settings.
class AppBarAvatar : public QWidget {
 public:
  AppBarAvatar(QString text, std::optional<QByteArray> image, QWidget* parent)
      : QWidget(parent), _text(std::move(text)) {
    setObjectName(QStringLiteral("appBarAvatar"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    if (image && !image->isEmpty()) _image = pictureFromData(*image);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect());
    if (!_image.isNull()) {
      painter.setClipPath(circle);
      painter.drawImage(rect(), _image);
      return;
    }
    painter.fillPath(circle, PlatformTheme::instance().themeOf(this).primaryColor);
    QFont font = painter.font();
    font.setBold(true);
    setLogicalPixelSize(font, PlatformTheme::instance().themeOf(this).text.labelMedium());
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, _text);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton)
      BottomBarState::instance().itemSelected(BottomBarItem::settings);
  }

 private:
  QString _text;
  QImage _image;
};

QToolButton* appBarButton(const QString& icon, const QString& tooltip, std::optional<QColor> color,
                          double size, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(icon + QStringLiteral("Button"));
  const QColor drawn = color.value_or(PlatformTheme::instance().themeOf(parent).appBarForeground);
  button->setIcon(PlatformIcons::qicon(icon, drawn, size));
  button->setIconSize(QSize(int(size), int(size)));
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  return button;
}
}  // namespace

AppBarContent appBarContent(AppBarFlavour flavour, const QStringList& previousActions,
                            bool online) {
  const auto s = l10n::S::current();
  AppBarContent content;
  switch (flavour) {
    case AppBarFlavour::chats:
    case AppBarFlavour::unreadMessages:
    case AppBarFlavour::none:
      if (!online) {
        content.leading = AppBarContent::Leading::offlineBadge;
      } else if (BroadcastlistManager::instance().hasBroadcastLists()) {
        content.leading = AppBarContent::Leading::broadcastButton;
      }
      content.title = flavour == AppBarFlavour::unreadMessages ? s->unreadMessages() : s->chats();
      content.actions = {QStringLiteral("chats_add")};
      break;
    case AppBarFlavour::contacts: {
      const AppBarState& state = AppBarState::instance();
      const ContactManager& contacts = ContactManager::instance();
      content.leading = AppBarContent::Leading::contactRow;
      content.offlineInRow = !online;
      const bool hideDeleted = state.boolStateValue(StateKey::hideDeletedContacts);
      const bool hideBlocked = state.boolStateValue(StateKey::hideBlockedContacts);
      if (contacts.hasDeletedContacts && hideBlocked) {
        content.deletedToggleIcon =
            hideDeleted ? QStringLiteral("trash") : QStringLiteral("contacts");
        content.deletedToggleAccent = !hideDeleted;
      }
      if (contacts.hasBlockedContacts && hideDeleted) {
        content.blockedToggleIcon =
            hideBlocked ? QStringLiteral("block_user") : QStringLiteral("contacts");
        content.blockedToggleAccent = !hideBlocked;
      }
      const QVariant count =
          state.stateValue(StateKey::currentNumberOfContacts).value_or(QVariant(0));
      content.title = count.toString() + QLatin1Char(' ') + s->contacts();
      content.actions = {QStringLiteral("contacts_add")};
      break;
    }
    case AppBarFlavour::trellan: {
      content.leading = AppBarContent::Leading::emptyIcon;
      content.title = AppBarState::instance().title().value_or(QStringLiteral("Trellan"));
      content.actions = {QStringLiteral("avatar")};
      const std::shared_ptr<Account>& account = AccountManager::instance().currentAccount();
      content.avatarText = QStringLiteral("?");
      if (account) {
        const std::optional<QString>& nickname = account->nickname();
        if (nickname && !nickname->isEmpty()) content.avatarText = nickname->left(1).toUpper();
        const std::optional<QByteArray>& image = account->profileImage();
        if (image && !image->isEmpty()) content.avatarImage = image;
      }
      break;
    }
    case AppBarFlavour::settings:
      content.leading =
          online ? AppBarContent::Leading::emptyIcon : AppBarContent::Leading::offlineBadge;
      content.title = s->settings();
      content.subtitle = versionLine();
      content.actions = previousActions;
      break;
    case AppBarFlavour::feeds:
      content.leading = AppBarContent::Leading::none;
      content.logoTitle = true;
      content.actions = previousActions;
      break;
  }
  return content;
}

DynamicAppBar::DynamicAppBar(std::vector<ChangeNotifier*> providers, AppBarFlavour flavour,
                             QWidget* parent)
    : QWidget(parent), _layout(new QHBoxLayout(this)) {
  for (ChangeNotifier* notifier : providers) _listeningTo.emplace_back(notifier);
  dynamicAppBarLogger.fine(QStringLiteral("createState: called."));
  dynamicAppBarLogger.fine(QStringLiteral("initState: called (") + appBarHash(this) +
                           QLatin1Char(')'));
  setObjectName(QStringLiteral("appBar"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kToolbarHeight);
  _layout->setContentsMargins(0, 0, 0, 0);
  _flavour = flavour;
  AppBarState::instance().reInit(flavour);
  build();
}

DynamicAppBar::~DynamicAppBar() {
  dynamicAppBarLogger.fine(QStringLiteral("dispose for (") + appBarHash(this) + QLatin1Char(')'));
  for (ChangeSubscription& subscription : _listeningTo) {
    if (!subscription.listening()) continue;
    subscription.stop();
    dynamicAppBarLogger.fine(QStringLiteral("dispose: ChangeNotifier listener removed"));
  }
  _listeningTo.clear();
  _deviceListener.stop();
  _appBarListener.stop();
}

void DynamicAppBar::engageListeners() {
  if (_listenersEngaged) return;
  _listenersEngaged = true;
  _appBarListener.listen(&AppBarState::instance(), [this] { _stateChanged(); });
  _deviceListener.listen(&DeviceState::instance(), [this] { _stateChanged(); });
  for (ChangeSubscription& subscription : _listeningTo) {
    if (subscription.listen([this] { _providerChanged(); })) {
      dynamicAppBarLogger.fine(QStringLiteral("_engageListeners: ChangeNotifier added"));
    }
  }
}

void DynamicAppBar::_stateChanged() {
  dynamicAppBarLogger.fine(QStringLiteral("----------==========> _stateChanged ") +
                           appBarHash(this));
  FrameScheduler::instance().requestRedraw(this, [this] {
    _flavour = AppBarState::instance().flavour();
    build();
  });
}

void DynamicAppBar::_providerChanged() {
  dynamicAppBarLogger.fine(QStringLiteral("----------==========> _providerChanged ") +
                           appBarHash(this));
  FrameScheduler::instance().requestRedraw(this, [this] {
    _flavour = AppBarState::instance().flavour();
    build();
  });
}

QWidget* DynamicAppBar::_logoTitle() {
  const std::optional<QByteArray>& logo = MdmController::instance().appLogo();
  if (!logo) return nullptr;
  QBuffer buffer;
  buffer.setData(*logo);
  QImageReader reader(&buffer);
  const QImage image = reader.read();
  if (image.isNull()) {
    dynamicAppBarLogger.warning(QStringLiteral("_logoTitle: can't parse image-data: ") +
                                reader.errorString());
    return nullptr;
  }
  auto* label = new QLabel();
  label->setObjectName(QStringLiteral("logoTitle"));
  const int height = kToolbarHeight - 4;
  label->setPixmap(QPixmap::fromImage(image.scaledToHeight(height, Qt::SmoothTransformation)));
  label->setFixedHeight(height);
  return label;
}

QWidget* DynamicAppBar::leadingWidget() {
  auto* leading = new QWidget();
  leading->setObjectName(QStringLiteral("appBarLeading"));
  leading->setFixedWidth(kLeadingWidth);
  auto* row = new QHBoxLayout(leading);
  row->setContentsMargins(8, 0, 0, 0);
  row->setSpacing(0);
  const auto s = l10n::S::current();
  switch (_content.leading) {
    case AppBarContent::Leading::none:
    case AppBarContent::Leading::emptyIcon:
      break;
    case AppBarContent::Leading::offlineBadge:
      row->addWidget(PlatformIcons::_invertedIcon(leading));
      break;
    case AppBarContent::Leading::broadcastButton: {
      QToolButton* button =
          appBarButton(QStringLiteral("broadcast"), s->broadcastLists(), std::nullopt, 24, leading);
      connect(button, &QToolButton::clicked, this, [this] {
        AppBarState::instance().appBarLeadingActionSelected(this,
                                                            QStringLiteral("chats_broadcast"));
      });
      row->addWidget(button);
      break;
    }
    case AppBarContent::Leading::contactRow: {
      if (_content.offlineInRow) row->addWidget(PlatformIcons::_invertedIcon(leading));
      const QColor accent = CustomColors::instance().accentColor();
      if (_content.deletedToggleIcon) {
        QToolButton* toggle = appBarButton(
            *_content.deletedToggleIcon, s->tooltipEditContacts(),
            _content.deletedToggleAccent ? std::optional<QColor>(accent) : std::nullopt, 22,
            leading);
        toggle->setObjectName(QStringLiteral("deletedContactsToggle"));
        connect(toggle, &QToolButton::clicked, this, [this] {
          AppBarState::instance().appBarLeadingActionSelected(this,
                                                              QStringLiteral("contacts_trash"));
        });
        row->addWidget(toggle);
      }
      if (_content.blockedToggleIcon) {
        QToolButton* toggle = appBarButton(
            *_content.blockedToggleIcon, s->tooltipEditContacts(),
            _content.blockedToggleAccent ? std::optional<QColor>(accent) : std::nullopt, 22,
            leading);
        toggle->setObjectName(QStringLiteral("blockedContactsToggle"));
        connect(toggle, &QToolButton::clicked, this, [this] {
          AppBarState::instance().appBarLeadingActionSelected(
              this, QStringLiteral("contacts_block_user"));
        });
        row->addWidget(toggle);
      }
      break;
    }
  }
  row->addStretch();
  return leading;
}

QWidget* DynamicAppBar::titleWidget() {
  if (_content.logoTitle) {
    QWidget* logo = _logoTitle();
    return logo ? logo : new QWidget();
  }
  auto* holder = new QWidget();
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  column->addStretch();
  auto* title = new QLabel(_content.title, holder);
  title->setObjectName(QStringLiteral("appBarTitle"));
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  setLogicalPixelSize(font, PlatformTheme::instance().themeOf(this).text.titleMedium());
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);
  if (_content.subtitle) {
    auto* version = new QLabel(*_content.subtitle, holder);
    version->setObjectName(QStringLiteral("appBarSubtitle"));
    version->setAlignment(Qt::AlignCenter);
    QFont small = version->font();
    setLogicalPixelSize(small, PlatformTheme::instance().themeOf(this).text.labelMedium() * 0.8);
    version->setFont(small);
    column->addWidget(version);
  }
  column->addStretch();
  return holder;
}

QWidget* DynamicAppBar::actionsWidget() {
  auto* actions = new QWidget();
  actions->setObjectName(QStringLiteral("appBarActions"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 8, 0);
  const auto s = l10n::S::current();
  for (const QString& action : _content.actions) {
    if (action == QLatin1String("avatar")) {
      row->addWidget(new AppBarAvatar(_content.avatarText, _content.avatarImage, actions));
      row->addSpacing(8);  // 16 from the edge with the row's margin
      continue;
    }
    const bool chats = action == QLatin1String("chats_add");
    QToolButton* button = appBarButton(
        QStringLiteral("add"), chats ? s->tooltipNewChat() : QString(), std::nullopt, 24, actions);
    button->setObjectName(action);
    connect(button, &QToolButton::clicked, this,
            [this, action] { AppBarState::instance().appBarMenuActionSelected(this, action); });
    row->addWidget(button);
  }
  return actions;
}

void DynamicAppBar::build() {
  BuildScope scope;
  ++_builds;
  if (!_listenersEngaged) {
    FrameScheduler::instance().postBuild(this, [this] { engageListeners(); });
  }
  _content = appBarContent(_flavour, _actions, DeviceState::instance().online());
  _actions = _content.actions;
  if (_current) {
    _layout->removeWidget(_current);
    _current->deleteLater();
  }
  _current = new QWidget(this);
  auto* row = new QHBoxLayout(_current);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(leadingWidget());
  row->addWidget(titleWidget(), 1);
  QWidget* actions = actionsWidget();
  // The title stays centred: the actions take at least the leading element's width.
  actions->setMinimumWidth(kLeadingWidth);
  row->addWidget(actions);
  _layout->addWidget(_current);
}

QWidget* themedPageAppBar(const QString& title, const QString& titleName, QWidget* action,
                          QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("appBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(DynamicAppBar::kToolbarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 0, 8, 0);
  auto* label = new QLabel(title, bar);
  label->setObjectName(titleName);
  label->setWordWrap(true);
  label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 4);
  QFont font = label->font();
  setLogicalPixelSize(font, PlatformTheme::instance().themeOf(bar).text.titleMedium());
  font.setBold(true);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  // As wide as the action on the other side, so that the title stands in the middle of the bar.
  if (action) row->addSpacing(action->sizeHint().width());
  row->addWidget(label, 1);
  if (action) {
    action->setParent(bar);
    row->addWidget(action);
  }
  return bar;
}

}  // namespace mervo
