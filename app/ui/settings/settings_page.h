// The frame every settings page shares: an app bar with the back button, the title and the
// application-information menu over a scrolling list that the page fills anew on each refresh;
// and the rows the pages are made of.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "functions/change_notifier.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mervo {

class AccountAppBar;
struct CustomListTileOptions;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  // `closing`: the back button in its close form.
  SettingsPage(const QString& objectName, bool closing, QWidget* parent = nullptr);

  QLabel* titleLabel() const;
  QWidget* body() const { return _body; }
  int builds() const { return _builds; }
  // Builds the list again from the store's values; the old one goes at the next turn, since a
  // tap inside it may be what asked.
  void refresh();

 protected:
  virtual QString title() const = 0;
  // Fills the list; each card is followed by the page's card spacing.
  virtual void buildBody(QVBoxLayout* list) = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildAppBar();
  // Gives each row that follows the page's width its width: the page's content less its margin.
  void applyPageWidths();

  bool _closing;
  QVBoxLayout* _layout;
  QVBoxLayout* _scrollLayout;
  QWidget* _viewport;
  // A new language redraws the page in it at once.
  ChangeSubscription _locale;
  QPointer<QWidget> _appBar;
  QPointer<QWidget> _body;
  int _builds = 0;
};

namespace settings_rows {

// A row with a switch; a tap on the row acts as the switch.
QWidget* switchRow(const QString& title, bool value, std::function<void()> toggle,
                   const QString& objectName, QWidget* leading = nullptr, bool enabled = true);
// A row with a trailing text; `onTap` empty: the row takes no taps.
QWidget* textRow(const QString& title, const QString& trailingText, std::function<void()> onTap,
                 const QString& objectName, QWidget* trailingIcon = nullptr);
// A page's head: the icon at `iconSize`, centred in a square of that size, over the centred text.
QWidget* iconHead(const QString& iconName, int iconSize, const QString& text,
                  const QString& objectName, const QString& textName);
// A destructive row: its title in red at the size of the other rows.
QWidget* destructiveRow(CustomListTileOptions options, const QString& objectName);
// A one-row card with the red "undo" icon and the destructive label.
QWidget* resetCard(const QString& label, std::function<void()> onTap, const QString& objectName,
                   const std::optional<QString>& footer = std::nullopt);
// Asks with the shared alert (default `cancel`) and runs `onReset` only on the alternate button.
void askThenReset(const QString& title, const QString& message, const QString& alternate,
                  std::function<void()> onReset, const QString& taskName);

// A simple dialog with a centred title and one option per text; the index chosen, none when it
// was closed otherwise.
QCoro::Task<std::optional<int>> showChoiceDialog(QString title, QStringList options);

// Makes `row` as wide as the page that shows it less `less`, also when the page is resized.
void followPageWidth(QWidget* row, int less);

// Writes the settings document after a stored value, without notification.
void flushStored();
// Writes it with notification (a page that closes).
void flushOnClose();

}  // namespace settings_rows

}  // namespace mervo
