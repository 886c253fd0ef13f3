/*
 * Collects display helpers: the app info menu, colour and text formatting, widget capture, log
 * export, the tray badge and the settings rows for a chat's appearance. Widgets are built at once,
 * while taps start coroutines that run detached, so their callbacks hold copies or guarded
 * pointers instead of relying on the widget that started them. The services for chats, dialogs and
 * sharing are looked up at the moment of use and may be absent, in which case that step is passed
 * over. Capture and export report failure by a log entry and an empty result or an early end, not
 * by an exception to the caller for the cases they check.
 */
#include "ui/shared/display_functions.h"

#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "state/application_state.h"
#include "ui/shared/tray_service.h"
#include "ui/shared/widget_ports.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/color_math.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QWidgetAction>

#include <algorithm>

namespace mervo {

namespace {

const Logger displayFunctionsLogger(QStringLiteral("UiFunctions"));

// "%d " + unit, filled by the catalogue's safe formatter.
QString countWithUnit(qint64 count, const QString& unit) {
  return formatTextOrUnfilled(QStringLiteral("%d ") + unit, {count},
                              QStringLiteral("nicelyFormattedDuration"));
}

}  // namespace

AppInfoMenuButton::AppInfoMenuButton(QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("appInfoMenu"));
  setAutoRaise(true);
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  setIcon(PlatformIcons::qicon(QStringLiteral("menu"),
                               colors.isDark() ? colors.white() : colors.black()));
  setToolTip(l10n::S::current()->tooltipAppInfoMenu());
  connect(this, &QToolButton::clicked, this, &AppInfoMenuButton::openMenu);
}

// The popup needs screen coordinates; the point lies 45 pixels below the button's top-left corner.
QPoint AppInfoMenuButton::menuPosition() const {
  return mapToGlobal(QPoint(0, 45));
}

QMenu* AppInfoMenuButton::buildMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("appInfoMenuPopup"));
  // The menu deletes itself on closing, so buildMenu() has to make a new one for each opening.
  menu->setAttribute(Qt::WA_DeleteOnClose);

  auto* info = new QLabel(ui_functions::appInfoText());
  info->setObjectName(QStringLiteral("appInfoMenuTitle"));
  info->setAlignment(Qt::AlignCenter);
  info->setStyleSheet(
      QStringLiteral("color: %1; padding: 8px;").arg(CustomColors::gray5().name(QColor::HexArgb)));
  auto* infoAction = new QWidgetAction(menu);
  // The action takes ownership of the label, and the menu, as its parent, owns the action.
  infoAction->setDefaultWidget(info);
  infoAction->setData(0);
  // Disabled, so the title line cannot be chosen like an entry.
  infoAction->setEnabled(false);
  menu->addAction(infoAction);

  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  // The tile's callback may not assume that the menu still exists, since it deletes itself; the
  // guarded pointer becomes null then.
  QPointer<QMenu> guard(menu);
  auto* tile = new CustomListTile(CustomListTileOptions{
      .title = l10n::S::current()->exportLog(),
      .trailing = PlatformIcons::icon(QStringLiteral("share"),
                                      colors.isDark() ? colors.white() : colors.black()),
      .onTap =
          [guard] {
            if (guard) guard->close();
            runDetached(ui_functions::exportLog(), QStringLiteral("exportLog"));
          },
  });
  tile->setObjectName(QStringLiteral("appInfoMenuExportLog"));
  auto* exportAction = new QWidgetAction(menu);
  exportAction->setDefaultWidget(tile);
  exportAction->setData(1);
  menu->addAction(exportAction);
  return menu;
}

void AppInfoMenuButton::openMenu() {
  // popup() returns at once, unlike exec(), so the event loop is not nested while the menu is
  // open.
  buildMenu()->popup(menuPosition());
}

namespace ui_functions {

QColor colorWithLightness(const QColor& color, double lightness) {
  // The namespace must be spelled out: without it the call would find this very function and
  // recurse without end.
  return mervo::colorWithLightness(color, lightness);
}

// The amount is a share of the present lightness, not a step: lightness 0.5 darkened by 0.4 gives
// 0.3. An amount above 1 ends at black.
QColor darkenColorBy(const QColor& color, double amount) {
  return mervo::colorWithLightness(color, std::max(0.0, toHsl(color).lightness * (1 - amount)));
}

// Raises the lightness by 40 percent of itself, up to white: 0.5 gives 0.7, and 0.8 would give
// 1.12 and is held at 1. Black stays black, as its lightness is 0.
QColor lightenColorBy(const QColor& color) {
  return mervo::colorWithLightness(color, std::min(1.0, toHsl(color).lightness * 1.4));
}

// The shadow has to stand out from the page, so it is lighter than the bubble in dark mode and 40
// percent darker otherwise.
QColor chatBubbleShadowColor(const QWidget* context, const QColor& color) {
  return PlatformTheme::instance().isDarkMode(context) ? lightenColorBy(color)
                                                       : darkenColorBy(color, 0.4);
}

TextStyle tanCodeStyle(const QWidget* context, double fontSizeFactor) {
  // The theme has no large title style of its own, so its default size of 24 applies.
  constexpr double kLargeTitleSize = 24;
  QFont font(codeFontFamily());
  font.setWeight(QFont::DemiBold);
  // The factor scales the base size: 1.5 gives 36 logical pixels.
  setLogicalPixelSize(font, kLargeTitleSize * fontSizeFactor);
  const bool dark = PlatformTheme::instance().isDarkMode(context);
  return TextStyle{font, dark ? QColor::fromRgba(0xFFF4F5F7) : QColor::fromRgba(0xFF0F0F0F)};
}

QString nicelyFormattedDuration(const QWidget* context, std::chrono::seconds duration,
                                NiceFormatDurationType type) {
  if (type == NiceFormatDurationType::time)
    return _nicelyFormattedTimeDuration(context, duration.count());
  // The cast drops a started day: 36 hours count as 1 day, and anything under 24 hours as 0, which
  // reads as off.
  return _nicelyFormattedDayDuration(
      context, std::chrono::duration_cast<std::chrono::days>(duration).count());
}

QString _nicelyFormattedTimeDuration(const QWidget*, qint64 seconds) {
  const auto s = l10n::S::current();
  if (seconds == 0) return s->none();
  if (seconds == 60) return QStringLiteral("1 ") + s->minutesSingular();
  // Whole minutes only, the rest is dropped: 150 seconds give 2. Exactly 60 was taken above for
  // its singular form.
  if (seconds > 59) return countWithUnit(seconds / 60, s->minutesPlural());
  return countWithUnit(seconds, s->secondsPlural());
}

QString _nicelyFormattedDayDuration(const QWidget*, qint64 days) {
  const auto s = l10n::S::current();
  switch (days) {
    case 0:
      return s->off();
    case 1:
      return s->oneDay();
    case 7:
      return s->oneWeek();
    case 30:
      return s->oneMonth();
    case 365:
      return s->oneYear();
    default:
      break;
  }
  // The exact lengths with a name of their own have already returned. Months count as 30 days and
  // years as 365, so 90 days give 3 months and 730 days give 2 years.
  if (days < 366) return countWithUnit(days / 30, s->monthPlural());
  return countWithUnit(days / 365, s->yearPlural());
}

// Gives the widget's picture as JPEG bytes, or nothing if it is gone, hidden or cannot be rendered
// or encoded. The widget is touched only before the first suspension, so it may be destroyed while
// the compression runs.
QCoro::Task<std::optional<QByteArray>> captureWidgetToJpg(QPointer<QWidget> widget) {
  if (!widget || !widget->isVisible()) {
    displayFunctionsLogger.warning(QStringLiteral("captureWidgetToJpg: No context!"));
    co_return std::nullopt;
  }
  // grab() renders at the widget's device pixel ratio.
  const QPixmap pixmap = widget->grab();
  QByteArray png;
  QBuffer buffer(&png);
  // PNG is lossless, so the picture loses quality only once, in the JPEG step. The short-circuit
  // order matters: saving needs the opened buffer.
  if (pixmap.isNull() || !buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG")) {
    displayFunctionsLogger.warning(
        QStringLiteral("captureWidgetToJpg: Failed to capture screenshot: ") +
        QStringLiteral("the view could not be rendered"));
    co_return std::nullopt;
  }
  buffer.close();
  auto jpg = co_await compressImageToJpg(png);
  if (!jpg) {
    displayFunctionsLogger.warning(
        QStringLiteral("captureWidgetToJpg: Failed to capture screenshot: ") +
        QStringLiteral("the image could not be encoded"));
  }
  co_return jpg;
}

QCoro::Task<std::optional<QString>> captureWidgetToJpgFile(QPointer<QWidget> widget) {
  const auto bytes = co_await captureWidgetToJpg(widget);
  if (!bytes) co_return std::nullopt;
  // Temporary files live in the cache directory.
  const auto dir = ovGetCacheDirectory();
  if (!dir) co_return std::nullopt;
  // The name is fixed, so a new capture overwrites the previous one; a caller must be done with
  // the file before capturing again.
  const QString path = *dir + QStringLiteral("/invite") + QStringLiteral(".jpg");
  QFile file(path);
  // QFile buffers its writes, so a full disk may show up only at the flush. Success needs the
  // open, the full byte count and the flush.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(*bytes) != bytes->size() || !file.flush()) {
    displayFunctionsLogger.warning(QStringLiteral("captureWidgetToJpgFile: could not write ") +
                                   path);
    file.close();
    // Removes a partly written picture, so that no later reader takes it for a whole one.
    file.remove();
    co_return std::nullopt;
  }
  file.close();
  co_return path;
}

// Version and build fall back separately, so with no package info the text ends in "1.0.0 (1)".
QString appInfoText() {
  const auto& info = currentPackageInfo();
  const QString version =
      info && !info->version.isEmpty() ? info->version : QStringLiteral("1.0.0");
  const QString build =
      info && !info->buildNumber.isEmpty() ? info->buildNumber : QStringLiteral("1");
  return ApplicationConfiguration::instance().appName() + QStringLiteral(" ") + version +
         QStringLiteral(" (") + build + QStringLiteral(")");
}

AppInfoMenuButton* getAppInfoMenu(QWidget* context) {
  return new AppInfoMenuButton(context);
}

// A given logger is kept by reference across the suspensions and must live until the export has
// ended. Without a sharing service the collected file is simply not passed on.
QCoro::Task<> exportLog(const Logger* logger) {
  const Logger& log = logger ? *logger : displayFunctionsLogger;
  // A named local, so it lives in the coroutine frame over both awaits and is released on every
  // way out, the caught exception included.
  const LockScreenHold hold;
  try {
    auto collecting = Globals::collectLogForExport();
    const std::optional<QString> fileToShare = co_await std::move(collecting);
    if (!fileToShare) {
      log.warning(QStringLiteral("exportLog: fileToShare = null!"));
    } else if (auto* sharing = FileSharing::current()) {
      auto sharingFile = sharing->shareFile(*fileToShare);
      co_await std::move(sharingFile);
    }
  } catch (const std::exception& e) {
    log.warning(QStringLiteral("exportLog: ") + QString::fromUtf8(e.what()));
  }
}

// Only zero or not zero matters; the number itself is not shown in the tray.
QCoro::Task<> updateBadgeCount(qint64 count) {
  if (count == 0)
    co_await TrayService::instance().setTrayIcon(/*blinking=*/false, /*bw=*/true);
  else
    co_await TrayService::instance().setTrayIcon(/*blinking=*/true, /*bw=*/false);
}

QWidget* chatBubbleAndColorsSettingsWidget(std::shared_ptr<Chat> chat, QWidget* context,
                                           std::function<void()> onChanged) {
  auto* entry =
      _chatBubbleAndColorSettingsWidgetEntry(std::move(chat), context, std::move(onChanged));
  return new GroupedWidget({entry}, std::nullopt, std::nullopt, QMargins(12, 0, 12, 0), context);
}

QWidget* _chatBubbleAndColorSettingsWidgetEntry(std::shared_ptr<Chat> chat, QWidget* context,
                                                std::function<void()> onChanged) {
  // The tap can come after the context is gone; the sheet then gets a null context instead of a
  // dangling pointer.
  QPointer<QWidget> ctx(context);
  auto* tile = new CustomListTile(CustomListTileOptions{
      .leading = new ColorIcon(QStringLiteral("appearance"), CustomColors::mervoDarkColor(), 22),
      .title = l10n::S::current()->appearance(),
      .onTap =
          [chat, ctx, onChanged] {
            // The dialog provider is looked up when the sheet is built, not when the row is made.
            // The builder has to return a widget, hence the empty one if there is no provider.
            DialogBuilder builder = [chat, onChanged](Navigator*) -> QWidget* {
              auto* dialogs = ChatAppearanceDialogs::current();
              return dialogs ? dialogs->chatBubbleSettingsDialog(chat, onChanged) : new QWidget;
            };
            runDetached(floating_modal_widget::showFloatingModalBottomSheet(
                            std::move(builder), ctx.data(), QColor(Qt::transparent)),
                        QStringLiteral("chatBubbleSettingsDialog"));
          },
      .titleOverflow = Qt::ElideRight,
  });
  tile->setObjectName(QStringLiteral("chatAppearanceEntry"));
  return tile;
}

// The parameters are taken by value because the coroutine runs detached and outlives the tap that
// started it; references could dangle after the dialog opens.
QCoro::Task<> askResetAppearance(QString chatGuid, std::function<void()> onReset) {
  const auto s = l10n::S::current();
  // The dialog's callback may write to this local by reference, since the frame stays alive while
  // the dialog is awaited. It remains false unless the alternate button was pressed.
  bool reset = false;
  AlertOptions options;
  options.alternateButtonTitle = s->resetToGlobal();
  co_await showAlertDialog(
      s->cancel(), s->resetAppearanceSettingsToGlobalMessage(),
      [&reset](AlertDialogButton button) { reset = button == AlertDialogButton::alternateButton; },
      s->resetAppearanceSettingsToGlobal(), options);
  if (!reset) co_return;
  auto* lookup = ChatLookup::current();
  auto* settings = AppearanceSettingsReset::current();
  if (lookup && settings) {
    if (auto chat = lookup->chatWithGuid(chatGuid))
      co_await settings->resetAppearanceSettings(chat);
  }
  // Runs after the reset has finished, so it can read the new state. It also runs if the chat or a
  // service was not found; only a declined dialog skips it.
  if (onReset) onReset();
}

QWidget* resetAppearanceWidget(const QString& chatGuid, QWidget* context,
                               std::function<void()> onReset) {
  const auto& colors = PlatformTheme::instance().themeColorsOf(context);
  auto* tile = new CustomListTile(CustomListTileOptions{
      .leading = PlatformIcons::icon(QStringLiteral("undo"),
                                     colors.isDark() ? colors.white() : colors.black()),
      .title = l10n::S::current()->resetAppearanceSettingsToGlobal(),
      .onTap =
          [chatGuid, onReset] {
            runDetached(askResetAppearance(chatGuid, onReset),
                        QStringLiteral("resetAppearanceWidget"));
          },
      .titleOverflow = Qt::ElideRight,
  });
  tile->setObjectName(QStringLiteral("resetAppearanceEntry"));
  return new GroupedWidget({tile}, std::nullopt, std::nullopt, std::nullopt, context);
}

}  // namespace ui_functions

}  // namespace mervo
