// The home page's app bar: its leading element, title and actions follow the flavour of
// AppBarState (which list is shown below it), the connection and the contact toggles.
#pragma once

#include "functions/change_notifier.h"
#include "ui/shared/app_bar_state.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace mervo {

// What the bar shows, decided without drawing.
struct AppBarContent {
  enum class Leading { none, emptyIcon, offlineBadge, broadcastButton, contactRow };
  Leading leading = Leading::emptyIcon;
  // The contact row: the offline badge and the two toggles with their icon names.
  bool offlineInRow = false;
  std::optional<QString> deletedToggleIcon;
  bool deletedToggleAccent = false;
  std::optional<QString> blockedToggleIcon;
  bool blockedToggleAccent = false;

  QString title;
  std::optional<QString> subtitle;  // the version line of the settings flavour
  bool logoTitle = false;
  // The actions' keys: "chats_add", "contacts_add", "avatar".
  QStringList actions;
  QString avatarText;  // the nickname's initial, "?" without one
  std::optional<QByteArray> avatarImage;
};

// The content for `flavour`; `previousActions` are the actions of the last build.
AppBarContent appBarContent(AppBarFlavour flavour, const QStringList& previousActions, bool online);

// The theme's app bar of a page outside the home page's own (start-up, password check): the
// title bold and centred over the whole bar, `action` at its end. The title label is named
// `titleName`.
QWidget* themedPageAppBar(const QString& title, const QString& titleName, QWidget* action,
                          QWidget* parent);

class DynamicAppBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kToolbarHeight = 56;
  static constexpr int kLeadingWidth = 100;

  DynamicAppBar(std::vector<ChangeNotifier*> providers, AppBarFlavour flavour,
                QWidget* parent = nullptr);
  ~DynamicAppBar() override;

  QSize sizeHint() const override { return {400, kToolbarHeight}; }
  const AppBarContent& content() const { return _content; }
  int builds() const { return _builds; }
  void build();

 private:
  void engageListeners();
  void _stateChanged();
  void _providerChanged();
  QWidget* leadingWidget();
  QWidget* titleWidget();
  QWidget* actionsWidget();
  QWidget* _logoTitle();

  std::vector<ChangeSubscription> _listeningTo;
  ChangeSubscription _appBarListener;
  ChangeSubscription _deviceListener;
  AppBarFlavour _flavour = AppBarFlavour::none;
  QStringList _actions;
  bool _listenersEngaged = false;
  AppBarContent _content;
  QHBoxLayout* _layout;
  QWidget* _current = nullptr;
  int _builds = 0;
};

}  // namespace mervo
