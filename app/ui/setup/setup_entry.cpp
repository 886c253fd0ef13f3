/*
 * Leads from the welcome page through the terms to the application password, and from there to the
 * choice of how to get an account. The welcome page loads the terms before it pushes their page;
 * accepting them puts the password page in place, whose callback opens the account options. Both
 * the terms and the options read the online state in draw() and show a no-network text instead of
 * choices that need a connection. A chosen option becomes a page builder, which is pushed under
 * the route belonging to that option.
 */
#include "ui/setup/setup_entry.h"

#include "functions/async.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/setup/registration_widget.h"
#include "ui/setup/restore_from_backup_widget.h"
#include "ui/setup/set_application_password_widget.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

namespace mervo {

namespace {

// The terms as tall as their text, so that the page scrolls and not the text.
class TacTextView : public QTextBrowser {
 public:
  explicit TacTextView(const QString& markdown) {
    setObjectName(QStringLiteral("tacText"));
    // Links in the terms lead nowhere: navigation is off here, and the interaction flags below
    // allow text selection but no link clicks.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Neither bar is needed, as fitHeight() makes the view as tall as its text and the text wraps
    // at the view's width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setMarkdown(markdown);
    viewport()->setAutoFillBackground(false);
    // The fixed vertical policy keeps the page layout from squeezing or stretching the height that
    // fitHeight() sets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  // A new width wraps the text anew and so changes the height it needs.
  void resizeEvent(QResizeEvent* event) override {
    QTextBrowser::resizeEvent(event);
    fitHeight();
  }
  void showEvent(QShowEvent* event) override {
    QTextBrowser::showEvent(event);
    fitHeight();
  }

 private:
  // Wraps the text at the current width, then takes the height that results: a document 812.6 high
  // is cut to 812 and gets 8 more, so the view becomes 820 high.
  void fitHeight() {
    document()->setTextWidth(viewport()->width());
    const int height = static_cast<int>(document()->size().height()) + 8;
    // setFixedHeight() causes another resize event, which comes back here. The second pass finds
    // the height already right and ends the loop.
    if (height != this->height()) setFixedHeight(height);
  }
};

// A disabled button whose label wraps.
QPushButton* noNetworkButton() {
  auto* button = new QPushButton;
  button->setObjectName(QStringLiteral("noNetworkButton"));
  button->setEnabled(false);
  // QPushButton does not wrap its own text, so a label is laid out inside the button.
  auto* layout = new QVBoxLayout(button);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* label = setup_page::centredText(l10n::S::current()->noNetwork(), button);
  layout->addWidget(label);
  // The button's size hint does not take in the label, so the height is set by hand. The 16 covers
  // the top and bottom margins of 8 each: a label 40 high at a width of 300 gives a minimum of 56.
  button->setMinimumHeight(label->heightForWidth(300) + 16);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  return button;
}

QWidget* optionTile(const QString& icon, const QString& text, std::function<void()> onTap,
                    const QString& objectName, bool trailing) {
  CustomListTileOptions options;
  options.leading = PlatformIcons::icon(icon);
  options.title = text;
  if (trailing) options.trailing = PlatformIcons::icon(QStringLiteral("navigate_forward"));
  // Must be read before the move below, after which the state of onTap is unspecified.
  const bool tappable = static_cast<bool>(onTap);
  options.onTap = std::move(onTap);
  options.titleOverflow = Qt::ElideNone;
  auto* tile = new CustomListTile(options);
  tile->setObjectName(objectName);
  // The no-network text is shown in full.
  if (!tappable) tile->titleLabel()->setWordWrap(true);
  return tile;
}

}  // namespace

// ---- welcome

IntroductionWidget::IntroductionWidget(QWidget* parent)
    : SetupPage(QStringLiteral("introductionWidget"), parent) {}

void IntroductionWidget::draw() {
  const auto s = l10n::S::current();
  // No back arrow here, unlike on the terms and account pages.
  setAppBar(nullptr, s->welcomeTitle());
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  auto* tagline = setup_page::centredText(s->welcomeMessage());
  tagline->setObjectName(QStringLiteral("welcomeMessage"));
  // Room around the text inside its card, as every card's rows have.
  tagline->setContentsMargins(16, 12, 16, 12);
  column->addWidget(new GroupedWidget({tagline}));
  column->addStretch(1);
  QPointer<IntroductionWidget> self(this);
  QPushButton* start = ui_functions::elevatedButton(s->letsGetStarted(), [self] {
    if (self) runDetached(self->letsGetStarted(), QStringLiteral("letsGetStarted"));
  });
  start->setObjectName(QStringLiteral("letsGetStartedButton"));
  column->addWidget(start, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

QCoro::Task<> IntroductionWidget::letsGetStarted() {
  QPointer<IntroductionWidget> self(this);
  auto loading = loadResourceFile(QStringLiteral("tac.md"));
  const std::optional<QString> text = co_await std::move(loading);
  // If the page went away during the load, or the terms could not be loaded, nothing is pushed; in
  // the second case the user stays on the welcome page.
  if (!self || !text) co_return;
  const QString tac = *text;
  setup_page::pushPage(kRouteAcceptTac, [tac] { return new AcceptTacWidget(tac); });
}

// ---- terms

AcceptTacWidget::AcceptTacWidget(QString tacText, QWidget* parent)
    : SetupPage(QStringLiteral("acceptTacWidget"), parent), _tacText(std::move(tacText)) {}

void AcceptTacWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->acceptTacTitle());
  const TacButtonGroup group =
      tacButtonGroup(DeviceState::instance().online(), DeviceState::isTabletOrDesktop());
  QVBoxLayout* column = resetBody();
  // The same buttons stand above and below the text, so a reader of long terms finds them at
  // either end. They are built twice because a widget can have just one parent.
  column->addWidget(buttonGroup(group));
  column->addWidget(new TacTextView(_tacText));
  column->addWidget(buttonGroup(group));
  column->addStretch(1);
}

QWidget* AcceptTacWidget::buttonGroup(const TacButtonGroup& group) {
  const auto s = l10n::S::current();
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("tacButtons"));
  auto* layout =
      new QBoxLayout(group.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<AcceptTacWidget> self(this);
  // The order of group.buttons is the order on screen, and the equal stretch gives the buttons
  // equal shares of the row or column.
  for (TacButton kind : group.buttons) {
    QPushButton* button = nullptr;
    switch (kind) {
      case TacButton::reject:
        button = ui_functions::elevatedButton(
            s->reject(),
            [self] {
              if (self) self->reject();
            },
            ButtonType::destructiveButton);
        button->setObjectName(QStringLiteral("rejectButton"));
        break;
      case TacButton::accept:
        button = ui_functions::elevatedButton(s->accept(), [self] {
          if (self) self->accept();
        });
        button->setObjectName(QStringLiteral("acceptButton"));
        break;
      case TacButton::noNetwork:
        button = noNetworkButton();
        break;
    }
    layout->addWidget(button, 1);
  }
  return holder;
}

void AcceptTacWidget::reject() {
  Navigator* navigator = Navigator::root();
  // A second click after the page was popped, or one while another page is on top, must not pop a
  // further page.
  if (navigator && navigator->routeNameOf(this) == navigator->currentRouteName()) navigator->pop();
}

void AcceptTacWidget::accept() {
  setup_page::replacePage(this, kRouteSetApplicationPassword, [] {
    // The page is built without a callback because the callback needs a guard on the page itself,
    // which exists only after construction. The guard turns null if the page is deleted before the
    // password is stored.
    auto* page = new SetApplicationPasswordWidget({});
    QPointer<QWidget> guard(page);
    page->presenter()->setOnPasswordSet([guard] { showAccountOptionsInPlaceOf(guard); });
    return page;
  });
}

void showAccountOptionsInPlaceOf(const QWidget* page) {
  setup_page::replacePage(page, kRouteAccountOptions, [] { return new AccountOptionsWidget(); });
}

// ---- account choice

AccountOptionsWidget::AccountOptionsWidget(QWidget* parent)
    : SetupPage(QStringLiteral("accountOptionsWidget"), parent) {}

void AccountOptionsWidget::draw() {
  const auto s = l10n::S::current();
  setAppBar(setup_page::pageBackArrow(this), s->mervoAccount());
  const bool online = DeviceState::instance().online();
  QVBoxLayout* column = resetBody();
  column->addWidget(setup_page::illustration());
  QPointer<AccountOptionsWidget> self(this);
  // Makes one handler per option; each carries its own type and checks that the page is still
  // there.
  const auto clicked = [self](AccountOptionType type) {
    return [self, type] {
      if (self) self->_buttonClicked(type);
    };
  };
  if (online) {
    auto* question = setup_page::centredText(s->initialQuestion());
    question->setObjectName(QStringLiteral("initialQuestion"));
    column->addWidget(question);
    column->addWidget(new GroupedWidget({optionTile(
        QStringLiteral("add"), s->createNewAccount(), clicked(AccountOptionType::createNewAccount),
        QStringLiteral("createNewAccountEntry"), true)}));
    column->addWidget(
        new GroupedWidget({optionTile(QStringLiteral("device_laptop_mac"), s->addNewDevice(),
                                      clicked(AccountOptionType::addNewDevice),
                                      QStringLiteral("addNewDeviceEntry"), true),
                           optionTile(QStringLiteral("backup"), s->restoreAccountFromBackup(),
                                      clicked(AccountOptionType::restoreFromBackup),
                                      QStringLiteral("restoreFromBackupEntry"), true)},
                          s->alreadyHaveAnAccount()));
  } else {
    // The null handler makes optionTile() wrap the text, and the last argument leaves out the
    // arrow. Offline no account option can be tapped.
    column->addWidget(
        new GroupedWidget({optionTile(QStringLiteral("no_network"), s->noNetwork(), nullptr,
                                      QStringLiteral("noNetworkEntry"), false)},
                          s->createNewAccount()));
  }
  auto* notice = setup_page::centredText(s->restoreBackupNotice());
  notice->setObjectName(QStringLiteral("restoreBackupNotice"));
  column->addWidget(notice);
  column->addStretch(1);
}

void AccountOptionsWidget::_buttonClicked(AccountOptionType type) {
  // A builder from accountOptionPage() goes before the pages named below, which are used when it
  // returns an empty one.
  AccountOptionPageBuilder build = accountOptionPage(type);
  if (!build) {
    switch (type) {
      case AccountOptionType::createNewAccount:
        build = [] { return new RegistrationWidget(); };
        break;
      case AccountOptionType::scanInvitation:
        build = [] { return new ScanInvitationWidget(); };
        break;
      case AccountOptionType::restoreFromBackup:
        build = [] { return new RestoreFromBackupWidget(); };
        break;
      // This option has no page of its own here, so it depends on a builder from
      // accountOptionPage().
      case AccountOptionType::addNewDevice:
        break;
    }
  }
  // Without a builder the click does nothing; calling an empty std::function would throw.
  if (!build) return;
  setup_page::pushPage(accountOptionRoute(type), build);
}

}  // namespace mervo
