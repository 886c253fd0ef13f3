/*
 * Builds the general page as a column of cards from the configuration, the account and the
 * language setting. Changes in SettingsManager reach _stateChanged, which asks for a redraw while
 * the page is visible. Taps lead to a markdown preview, a help text, the language picker or a
 * confirmed reset. Picker and preview are looked up at the time of the tap and may be absent, in
 * which case the tap opens nothing. Tap closures hold the page by QPointer and copy the texts they
 * need, since they run long after the card was built.
 */
#include "ui/settings/general_settings.h"

#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/device_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/identity_services.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger generalSettingsLogger(QStringLiteral("GeneralSettings"));

// Returns a reference to the static pointer, so that install() can assign through it and current()
// can read it. The local static is initialised on first use, which makes the order of static
// initialisation across source files irrelevant.
LanguagePickers*& installedLanguagePickers() {
  static LanguagePickers* pickers = nullptr;
  return pickers;
}

// Called once for each row, since a widget has a single parent and one icon could not sit in
// several rows.
QWidget* forwardIcon() {
  return PlatformIcons::icon(QStringLiteral("navigate_forward"));
}

void previewMarkdown(QWidget* context, const QString& markdown, const QString& title) {
  if (MarkdownPreview* preview = MarkdownPreview::current()) {
    preview->previewMarkdownContent(context, markdown, title);
  }
}

// Takes the page as a QPointer by value, so the coroutine frame holds its own guarded copy.
// Without an installed picker it writes a log entry and ends.
QCoro::Task<> openLanguagePicker(QPointer<QWidget> context) {
  LanguagePickers* pickers = LanguagePickers::current();
  if (!pickers) {
    generalSettingsLogger.info(QStringLiteral("_languageSelection: no language picker"));
    co_return;
  }
  co_await pickers->showLanguagePicker(context.data());
}

// Shared by the retention card and the company card, so both show the same wording for the same
// number of days.
QString retentionText(const QWidget* context) {
  return ui_functions::_nicelyFormattedDayDuration(
      context, ApplicationConfiguration::instance().messageRetentionDays());
}

// The reset belongs to SettingsManager and runs to its end even if the page closes meanwhile; only
// the final refresh is skipped then. That refresh is called directly and so does not depend on the
// visibility test in _refresh.
QCoro::Task<> resetTask(QPointer<GeneralSettings> page, bool toDefaults) {
  auto& settings = SettingsManager::instance();
  if (toDefaults) {
    co_await settings.resetToDefaults();
  } else {
    co_await settings.resetToGlobal();
  }
  if (page) page->refresh();
}

}  // namespace

LanguagePickers* LanguagePickers::current() {
  return installedLanguagePickers();
}
// Stores the pointer and takes no ownership: the object has to outlive its use here, or be
// replaced first. Installing null turns the picker off.
void LanguagePickers::install(LanguagePickers* pickers) {
  installedLanguagePickers() = pickers;
}

// The first refresh() is called here and not left to the base constructor, because a virtual call
// made there would not reach this class's title() and buildBody().
GeneralSettings::GeneralSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("GeneralSettings"), false, parent) {
  QPointer<GeneralSettings> self(this);
  _listener.listen(&SettingsManager::instance(), [self] {
    if (self) self->_stateChanged();
  });
  refresh();
}

GeneralSettings::~GeneralSettings() {
  // The listener goes first, so the page does not react to its own flush.
  _listener.stop();
  settings_rows::flushOnClose();
}

QString GeneralSettings::title() const {
  return l10n::S::current()->settingsGeneral();
}

// Missing and empty parts are treated alike, each with its own fallback. Version 2.4.0 with an
// empty build gives "2.4.0 (1)"; with neither part the text is "1.0.0 (1)".
QString GeneralSettings::versionText(const std::optional<QString>& version,
                                     const std::optional<QString>& build) {
  const QString v = version && !version->isEmpty() ? *version : QStringLiteral("1.0.0");
  const QString b = build && !build->isEmpty() ? *build : QStringLiteral("1");
  return v + QStringLiteral(" (") + b + QStringLiteral(")");
}

void GeneralSettings::_stateChanged() {
  // The page's address in hexadecimal tells several instances apart in the log.
  generalSettingsLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                             QString::number(reinterpret_cast<quintptr>(this), 16) +
                             QStringLiteral("!"));
  _refresh();
}

void GeneralSettings::_refresh() {
  if (!isVisible()) return;
  FrameScheduler::instance().requestRedraw(this, [this] { refresh(); });
}

void GeneralSettings::buildBody(QVBoxLayout* list) {
  // Null when no update is known. The card and its gap are then both left out, so the page does
  // not start with a double space.
  QWidget* update = _softwareUpdate();
  list->addSpacing(kTopSpacing);
  if (update) {
    list->addWidget(update);
    list->addSpacing(kCardSpacing);
  }
  const bool business =
      ApplicationConfiguration::instance().tenant().type() == TenantType::business;
  // The conditional builds only the card it needs; building both would leave one widget without a
  // parent. The retention time appears either way, because _companyInfo ends with its own
  // retention row. That is also why the object name retentionRow can be used in both cards: they
  // are never on the page together.
  for (QWidget* card : {_about(), _languageSelection(), _legal(),
                        business ? _companyInfo() : _messageRetention(), _dangerZone()}) {
    list->addWidget(card);
    list->addSpacing(kCardSpacing);
  }
}

QWidget* GeneralSettings::_softwareUpdate() {
  const std::optional<UpdateInfo>& info = ApplicationConfiguration::instance().updateInfo();
  if (!info) return nullptr;
  // For version 3.1.0 and build 57 this reads "3.1.0 (57)". The same text is the row's value and
  // the title of the preview.
  const QString text =
      info->version + QStringLiteral(" (") + QString::number(info->build) + QStringLiteral(")");
  QPointer<GeneralSettings> self(this);
  // Copied, because updateInfo() returns a reference into the configuration, which may hold
  // something else by the time of the tap.
  const QString description = info->description;
  QWidget* row = settings_rows::textRow(
      l10n::S::current()->softwareUpdateAvailable(), text,
      [self, description, text] {
        if (self) previewMarkdown(self, description, text);
      },
      QStringLiteral("softwareUpdateRow"), forwardIcon());
  auto* card = new GroupedWidget({row});
  card->setObjectName(QStringLiteral("softwareUpdateCard"));
  return card;
}

QWidget* GeneralSettings::_about() {
  const auto s = l10n::S::current();
  const auto& configuration = ApplicationConfiguration::instance();
  const std::optional<PackageInfo>& package = Globals::packageInfo();
  // The arms name std::optional<QString> explicitly, since a QString and nullopt have no common
  // type. Without package information versionText receives two empty values and uses its
  // fallbacks.
  const QString version =
      versionText(package ? std::optional<QString>(package->version) : std::nullopt,
                  package ? std::optional<QString>(package->buildNumber) : std::nullopt);
  // The empty braces stand for the tap action: these four rows only display a value.
  auto* card = new GroupedWidget(
      {settings_rows::textRow(s->appName(), configuration.appName(), {},
                              QStringLiteral("appNameRow")),
       settings_rows::textRow(s->appVersion(), version, {}, QStringLiteral("appVersionRow")),
       settings_rows::textRow(s->settingsDeviceName(),
                              DeviceManager::instance().currentDeviceName(), {},
                              QStringLiteral("deviceNameRow")),
       settings_rows::textRow(s->tenant(), configuration.tenantUsername(), {},
                              QStringLiteral("tenantRow"))},
      s->about());
  card->setObjectName(QStringLiteral("aboutCard"));
  return card;
}

QWidget* GeneralSettings::_languageSelection() {
  // Without a chosen language the row shows the text for the system language instead of staying
  // empty.
  const auto s = l10n::S::current();
  const QString language = LocaleSettingsManager::instance().selectedLanguageName().value_or(
      s->languageSettingsSystemLanguage());
  QPointer<GeneralSettings> self(this);
  QWidget* row = settings_rows::textRow(
      s->languageSettingsAppLanguage(), language,
      [self] {
        runDetached(openLanguagePicker(QPointer<QWidget>(self.data())),
                    QStringLiteral("showLanguagePicker"));
      },
      QStringLiteral("languageRow"), forwardIcon());
  // The tile offers its trailing label only through the object name, so the name must match the
  // one the tile sets. If it is not found, the row simply keeps its normal font.
  if (auto* text = row->findChild<QLabel*>(QStringLiteral("customListTileTrailingText"))) {
    QFont font = text->font();
    // setPixelSize takes whole pixels and the cast cuts off the fraction, so 13.5 would become 13.
    font.setPixelSize(int(PlatformTheme::instance().themeOf(this).text.bodySmall()));
    text->setFont(font);
  }
  return new GroupedWidget({row});
}

QWidget* GeneralSettings::_legal() {
  const auto s = l10n::S::current();
  QPointer<GeneralSettings> self(this);
  // Each title is used twice, as the row's label and, through the closure's copy, as the heading
  // of the opened text.
  const QString tac = s->termsAndConditions();
  const QString pp = s->privacyPolicy();
  const QString licenses = s->legalNotices();
  return new GroupedWidget(
      {settings_rows::textRow(
           tac, QString(),
           [self, tac] {
             if (self) showAppHelp(self, QStringLiteral("tac.md"), tac);
           },
           QStringLiteral("termsRow"), forwardIcon()),
       settings_rows::textRow(
           pp, QString(),
           [self, pp] {
             if (self) showAppHelp(self, QStringLiteral("pp.md"), pp);
           },
           QStringLiteral("privacyPolicyRow"), forwardIcon()),
       settings_rows::textRow(
           licenses, QString(),
           [self, licenses] {
             if (!self) return;
             // This call returns a task, unlike showAppHelp in the two rows above, so it has to be
             // started with runDetached. The name passed along labels the task.
             runDetached(showAppHelpLocalVersion(self, QStringLiteral("oss_licenses.md"), licenses),
                         QStringLiteral("_showLicenses"));
           },
           QStringLiteral("licensesRow"), forwardIcon())});
}

QWidget* GeneralSettings::_messageRetention() {
  const auto s = l10n::S::current();
  auto* card =
      new GroupedWidget({settings_rows::textRow(s->messageRetentionDuration(), retentionText(this),
                                                {}, QStringLiteral("retentionRow"))},
                        std::nullopt, s->messageRetentionDurationExplanation());
  card->setObjectName(QStringLiteral("retentionCard"));
  return card;
}

QWidget* GeneralSettings::_companyInfo() {
  const auto s = l10n::S::current();
  // Stays null without an account and may also be null with one, which is why each later use tests
  // it first.
  std::shared_ptr<CompanyInfo> company;
  if (const auto& account = currentAccount()) {
    company = account->companyInfo();
  }
  QList<QWidget*> rows;
  // This row is always present, with an empty value if the name is unknown. The disclaimer and the
  // terms get a row only when they have text, so an account without company information yields two
  // rows: the name and the retention time.
  rows << settings_rows::textRow(s->organizationName(),
                                 company ? company->name().value_or(QString()) : QString(), {},
                                 QStringLiteral("organizationNameRow"));
  QPointer<GeneralSettings> self(this);
  const QString disclaimer = company ? company->disclaimer().value_or(QString()) : QString();
  if (!disclaimer.isEmpty()) {
    rows << settings_rows::textRow(
        s->organizationDisclaimer(), QString(),
        [self, disclaimer] {
          if (self) previewMarkdown(self, disclaimer, QStringLiteral("Disclaimer"));
        },
        QStringLiteral("organizationDisclaimerRow"), forwardIcon());
  }
  const QString terms = company ? company->tac().value_or(QString()) : QString();
  if (!terms.isEmpty()) {
    // Kept in a local, because the row's label and the preview's title have to be the same text
    // and the closure needs its own copy.
    const QString title = s->organizationTac();
    rows << settings_rows::textRow(
        title, QString(),
        [self, terms, title] {
          if (self) previewMarkdown(self, terms, title);
        },
        QStringLiteral("organizationTacRow"), forwardIcon());
  }
  rows << settings_rows::textRow(s->messageRetentionDuration(), retentionText(this), {},
                                 QStringLiteral("retentionRow"));
  auto* card =
      new GroupedWidget(rows, s->aboutOrganization(), s->messageRetentionDurationExplanation());
  card->setObjectName(QStringLiteral("companyCard"));
  return card;
}

QWidget* GeneralSettings::_dangerZone() {
  const auto s = l10n::S::current();
  QPointer<GeneralSettings> self(this);
  // Gives both reset rows the same look; only the label, action and object name differ. The icons
  // are created inside the lambda, so each row gets its own.
  auto resetRow = [](const QString& label, std::function<void()> onTap, const QString& name) {
    CustomListTileOptions options;
    options.leading = PlatformIcons::icon(QStringLiteral("undo"), CustomColors::red());
    options.title = label;
    options.trailing = forwardIcon();
    options.onTap = std::move(onTap);
    return settings_rows::destructiveRow(std::move(options), name);
  };
  auto* card = new GroupedWidget({resetRow(
                                      s->resetToGlobal(),
                                      [self] {
                                        // The tap does not reset anything yet. It leads to
                                        // _resetToGlobal, which asks first.
                                        if (self) self->_resetToGlobal();
                                      },
                                      QStringLiteral("resetToGlobalRow")),
                                  resetRow(
                                      s->resetToDefaults(),
                                      [self] {
                                        if (self) self->_resetToDefaults();
                                      },
                                      QStringLiteral("resetToDefaultsRow"))},
                                 s->dangerZone());
  card->setObjectName(QStringLiteral("dangerZoneCard"));
  return card;
}

void GeneralSettings::_resetToGlobal() {
  const auto s = l10n::S::current();
  QPointer<GeneralSettings> self(this);
  // The first and third texts are the same, so the question and its confirming button use the
  // words of the row that was tapped. The reset starts only from the closure handed over here.
  settings_rows::askThenReset(
      s->resetToGlobal(), s->resetAllToGlobalsMessage(), s->resetToGlobal(),
      [self] { runDetached(resetTask(self, false), QStringLiteral("_resetToGlobal")); },
      QStringLiteral("_resetToGlobal"));
}

void GeneralSettings::_resetToDefaults() {
  const auto s = l10n::S::current();
  QPointer<GeneralSettings> self(this);
  // Differs from _resetToGlobal in its texts and in passing true, which makes resetTask choose
  // resetToDefaults().
  settings_rows::askThenReset(
      s->resetToDefaults(), s->resetAllToDefaultsMessage(), s->resetToDefaults(),
      [self] { runDetached(resetTask(self, true), QStringLiteral("_resetToDefaults")); },
      QStringLiteral("_resetToDefaults"));
}

}  // namespace mervo
