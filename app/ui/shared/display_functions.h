// The rest of the screens' helpers: colour arithmetic, the style of displayed codes, durations as
// text, capturing a view as JPEG, the application-info menu with the log export, the tray badge
// and the two chat-appearance entries.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace mervo {

class Chat;
class Logger;

enum class NiceFormatDurationType { time, date };

// A font with its colour: the style of a text.
struct TextStyle {
  QFont font;
  QColor color;
};

// The pop-up menu button of the application info; the menu is built on each press.
class AppInfoMenuButton : public QToolButton {
  Q_OBJECT

 public:
  explicit AppInfoMenuButton(QWidget* parent = nullptr);
  // The menu as it opens (for tests: without showing it).
  QMenu* buildMenu();
  // Where the menu opens: 45 logical pixels below the button.
  QPoint menuPosition() const;

 private:
  void openMenu();
};

namespace ui_functions {

QColor colorWithLightness(const QColor& color, double lightness);
// HSL lightness times (1 - amount), at least 0.
QColor darkenColorBy(const QColor& color, double amount);
// HSL lightness times 1.4, at most 1.
QColor lightenColorBy(const QColor& color);
QColor chatBubbleShadowColor(const QWidget* context, const QColor& color);

// Source Code Pro, weight 600, 24 (the large title's size) times the factor.
TextStyle tanCodeStyle(const QWidget* context, double fontSizeFactor = 1.75);

QString nicelyFormattedDuration(const QWidget* context, std::chrono::seconds duration,
                                NiceFormatDurationType type);
QString _nicelyFormattedTimeDuration(const QWidget* context, qint64 seconds);
QString _nicelyFormattedDayDuration(const QWidget* context, qint64 days);

// The widget as JPEG (quality 80) at its device pixel ratio; none when it is gone or not shown.
QCoro::Task<std::optional<QByteArray>> captureWidgetToJpg(QPointer<QWidget> widget);
// Writes the capture to "invite.jpg" in the cache directory; its path, or none (and no file).
QCoro::Task<std::optional<QString>> captureWidgetToJpgFile(QPointer<QWidget> widget);

// The text of the menu's first item: app name, version and build number.
QString appInfoText();
AppInfoMenuButton* getAppInfoMenu(QWidget* context);
// Keeps the screen lock passive while the log is collected and shared, and always clears that.
// What fails is logged on `logger` (the caller's screen), else on this module's.
QCoro::Task<> exportLog(const Logger* logger = nullptr);

QCoro::Task<> updateBadgeCount(qint64 count);

QWidget* chatBubbleAndColorsSettingsWidget(std::shared_ptr<Chat> chat, QWidget* context,
                                           std::function<void()> onChanged);
QWidget* _chatBubbleAndColorSettingsWidgetEntry(std::shared_ptr<Chat> chat, QWidget* context,
                                                std::function<void()> onChanged);
QWidget* resetAppearanceWidget(const QString& chatGuid, QWidget* context,
                               std::function<void()> onReset);
// What a tap on the reset entry does.
QCoro::Task<> askResetAppearance(QString chatGuid, std::function<void()> onReset);

}  // namespace ui_functions

}  // namespace mervo
