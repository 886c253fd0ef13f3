/*
 * Builds a page of three cards: support actions, a legend of trust badges and a legend of message
 * status icons. The constructor ends in refresh(), and buildBody() puts newly built cards from the
 * three builder methods into the list. Legend rows carry no tap handler, while the support rows
 * open an address or start the log export. That export runs as a detached coroutine and, when
 * done, goes through _stateChanged() to have the page refreshed, provided the page still exists
 * and is visible.
 */
#include "ui/settings/help_and_support_settings.h"

#include "build_settings.h"
#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "state/application_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/badges.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger helpAndSupportLogger(QStringLiteral("HelpAndSupportSettings"));

constexpr int kHelpCardSpacing = 12;
constexpr int kStatusIconSize = 24;
constexpr int kTrustBadgeSize = 24;
constexpr int kReadBadgeSize = 16;
constexpr int kReadBadgeRadius = 12;

void openSupportUrl(const QString& address) {
  // The address is logged before the open call, so the log names the page even when opening it
  // fails.
  helpAndSupportLogger.info(QStringLiteral("_supportInfo: Open url ") + address);
  openUrl(address, address, QString(), true);
}

QWidget* helpEntry(const QString& title, const QString& icon, std::function<void()> onTap,
                   const QString& name) {
  CustomListTileOptions options;
  options.title = title;
  options.trailing = PlatformIcons::icon(icon);
  options.onTap = std::move(onTap);
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(name);
  return tile;
}

QWidget* legendEntry(const QString& title, QWidget* trailing, const QString& name) {
  CustomListTileOptions options;
  options.title = title;
  options.trailing = trailing;
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(name);
  return tile;
}

// "message_read" with a second one on a small raised badge over its upper right corner.
QWidget* readIcon() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("readStatusIcon"));
  // The box is larger than the icon by half a badge each way: 24 + 16 / 2 = 32 pixels square,
  // which leaves room for the badge to stick out at the top and right.
  box->setFixedSize(kStatusIconSize + kReadBadgeSize / 2, kStatusIconSize + kReadBadgeSize / 2);
  QWidget* icon = PlatformIcons::icon(QStringLiteral("message_read"), std::nullopt, false,
                                      kStatusIconSize, box);
  // Shifted down by 8, the icon fills x 0 to 24 and y 8 to 32, so its lower left corner meets that
  // of the box.
  icon->setGeometry(0, kReadBadgeSize / 2, kStatusIconSize, kStatusIconSize);
  auto* badge = new QWidget(box);
  badge->setObjectName(QStringLiteral("readStatusBadge"));
  badge->setAttribute(Qt::WA_StyledBackground);
  // The object name in the selector keeps the background and the rounding on the badge itself; a
  // rule without it would also reach the icon placed inside. The radius comes out as 12 / 2 = 6
  // pixels.
  badge->setStyleSheet(QStringLiteral("#readStatusBadge { background: palette(base); "
                                      "border-radius: %1px; }")
                           .arg(kReadBadgeRadius / 2));
  // The badge starts at x = 24 - 8 = 16 and y = 0, so it ends at 32, exactly the box's right edge,
  // and overlaps the icon by 8 pixels in both directions. Changing kReadBadgeSize moves box, icon
  // and badge together.
  badge->setGeometry(kStatusIconSize - kReadBadgeSize / 2, 0, kReadBadgeSize, kReadBadgeSize);
  QWidget* small = PlatformIcons::icon(QStringLiteral("message_read"), std::nullopt, false,
                                       kReadBadgeSize - 4, badge);
  // A 12 pixel icon with a margin of 2 on each side fills the 16 pixel badge; the 4 taken off the
  // size and the offset of 2 must change together.
  small->setGeometry(2, 2, kReadBadgeSize - 4, kReadBadgeSize - 4);
  return box;
}

}  // namespace

HelpAndSupportSettingsWidget::HelpAndSupportSettingsWidget(QWidget* parent)
    : SettingsPage(QStringLiteral("HelpAndSupportSettings"), false, parent) {
  // Called from this constructor and not left to the base one, because virtual calls made during
  // base construction do not reach this class's title() and buildBody().
  refresh();
}

QString HelpAndSupportSettingsWidget::title() const {
  return l10n::S::current()->helpAndSupport();
}

std::optional<QString> HelpAndSupportSettingsWidget::supportFooter() {
  // The type of the active configurator decides, not a setting. Any other type gives no footer,
  // and _supportInfo() passes that on as it is.
  if (!dynamic_cast<const Mervo2Config*>(&ApplicationConfiguration::instance().configurator())) {
    return std::nullopt;
  }
  QString text = l10n::S::current()->customerSupportExplanation();
  // The translated text carries a literal "%s", which is replaced as plain text and not by a
  // format function; a translation without it is shown unchanged, with no mail address.
  text.replace(QStringLiteral("%s"), QString::fromUtf8(build_settings::kSupportEmail));
  return text;
}

QString HelpAndSupportSettingsWidget::supportUrl() {
  return QString::fromUtf8(build_settings::kSupportUrl);
}

void HelpAndSupportSettingsWidget::_stateChanged() {
  // A hidden page drops the request and does not keep it for later, so nothing is scheduled here
  // for the moment it is shown again.
  if (!isVisible()) return;
  FrameScheduler::instance().requestRedraw(this, [this] { refresh(); });
}

QCoro::Task<> HelpAndSupportSettingsWidget::exportLog() {
  // The page can be destroyed while the export is suspended, and the coroutine would then resume
  // with a dangling this. The guarded pointer is therefore taken before the co_await and checked
  // before any member is used.
  QPointer<HelpAndSupportSettingsWidget> self(this);
  auto exporting = ui_functions::exportLog(&helpAndSupportLogger);
  co_await std::move(exporting);
  if (self) self->_stateChanged();
}

QWidget* HelpAndSupportSettingsWidget::_supportInfo() {
  const auto s = l10n::S::current();
  QPointer<HelpAndSupportSettingsWidget> self(this);
  auto* card = new GroupedWidget(
      {helpEntry(
           s->exportLog(), QStringLiteral("share"),
           [self] {
             // The tap handler is an ordinary function and cannot await, so the task is started
             // detached, under a name of its own.
             if (self) runDetached(self->exportLog(), QStringLiteral("exportLog"));
           },
           QStringLiteral("exportLogRow")),
       helpEntry(
           s->faq(), QStringLiteral("question"), [] { openSupportUrl(supportUrl()); },
           QStringLiteral("faqRow")),
       helpEntry(
           s->readOrDownloadManual(), QStringLiteral("manual"),
           [] {
             // The manual's address is asked for at the tap, not when the card is built, so it
             // follows the configuration of that moment.
             openSupportUrl(
                 ApplicationConfiguration::instance().appHelpUrl(QStringLiteral("manual")));
           },
           QStringLiteral("manualRow")),
       helpEntry(
           s->customerSupport(), QStringLiteral("support"), [] { openSupportUrl(supportUrl()); },
           QStringLiteral("customerSupportRow"))},
      std::nullopt, supportFooter());
  card->setObjectName(QStringLiteral("supportCard"));
  return card;
}

QWidget* HelpAndSupportSettingsWidget::_trust() {
  const auto s = l10n::S::current();
  // Makes a new badge widget per call, since one widget cannot sit in several rows.
  auto badge = [](TrustStatus status) { return new TrustStatusWidget(status, kTrustBadgeSize); };
  // Text and status names do not match word for word: the "unknown info" text belongs to
  // unspecified and the "unknown user" text to untrusted. Swapping these two would still compile
  // but give a wrong legend.
  auto* card = new GroupedWidget(
      {legendEntry(s->trustUnknownInfo(), badge(TrustStatus::unspecified),
                   QStringLiteral("trustUnspecifiedRow")),
       legendEntry(s->trustUnknownUser(), badge(TrustStatus::untrusted),
                   QStringLiteral("trustUntrustedRow")),
       legendEntry(s->trustMessageExchangedUser(), badge(TrustStatus::messageExchanged),
                   QStringLiteral("trustMessageExchangedRow")),
       legendEntry(s->trustVerifiedUser(), badge(TrustStatus::verified),
                   QStringLiteral("trustVerifiedRow"))},
      s->trustAboutContactBadges());
  card->setObjectName(QStringLiteral("trustCard"));
  return card;
}

QWidget* HelpAndSupportSettingsWidget::_messageStatus() {
  const auto s = l10n::S::current();
  auto icon = [](const char* name) {
    return PlatformIcons::icon(QString::fromLatin1(name), std::nullopt, false, kStatusIconSize);
  };
  // The first three rows use a plain 24 pixel icon; the read row uses the composed 32 pixel box
  // from readIcon(), so its trailing widget is larger than the others.
  auto* card = new GroupedWidget(
      {legendEntry(s->messageStatusNotYetSent(), icon("message_not_sent"),
                   QStringLiteral("statusNotSentRow")),
       legendEntry(s->messageStatusSent(), icon("message_sent"), QStringLiteral("statusSentRow")),
       legendEntry(s->messageStatusDelivered(), icon("message_delivered"),
                   QStringLiteral("statusDeliveredRow")),
       legendEntry(s->messageStatusRead(), readIcon(), QStringLiteral("statusReadRow"))},
      s->messageStatusTitle(), s->messageStatusReadExplanation());
  card->setObjectName(QStringLiteral("messageStatusCard"));
  return card;
}

void HelpAndSupportSettingsWidget::buildBody(QVBoxLayout* list) {
  list->addSpacing(kHelpCardSpacing);
  // The braced list is evaluated from left to right, so its order is the order on the page. With
  // the gap before the loop, three cards get four gaps of 12 pixels.
  for (QWidget* card : {_supportInfo(), _trust(), _messageStatus()}) {
    list->addWidget(card);
    list->addSpacing(kHelpCardSpacing);
  }
}

}  // namespace mervo
