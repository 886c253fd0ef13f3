// The settings tab's menu in the home page's list column, and the host that shows the page of
// one settings item in the details column or as a page of its own.
#pragma once

#include "functions/change_notifier.h"
#include "ui/settings/settings_menu_model.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace mervo {

// One menu entry: the icon tile, the title cut with an ellipsis, the tap and the selected look.
class SettingsListEntryWidget : public QWidget {
  Q_OBJECT

 public:
  SettingsListEntryWidget(const QString& icon, bool iconIsText, quint32 color, const QString& title,
                          std::function<void()> onTap, bool selected, QWidget* parent = nullptr);
  bool selected() const { return _selected; }

 private:
  bool _selected;
};

class SettingsListWidget : public QWidget {
  Q_OBJECT

 public:
  using Selection = std::function<void(std::optional<QString> itemName)>;
  SettingsListWidget(Selection onSelection, std::optional<QString> selectedItem,
                     QWidget* parent = nullptr);

  const SettingsMenuModel& model() const { return _model; }
  // Acts on a choice: the configuration refresh when the entry asks for it, then the details
  // column (two columns) or a pushed page of the host.
  void _settingSelected(SettingsItem item, bool refreshConfiguration);

 private:
  QWidget* _settingsList();
  // The entries again, for a new selection; the old ones go at the next turn.
  void redraw();

  Selection _onSelection;
  SettingsMenuModel _model;
  QScrollArea* _scroll = nullptr;
  // A new language names the entries in it at once.
  ChangeSubscription _locale;
};

// The page of a settings item, built anew each time; an empty page without a current account.
class SettingsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWidget(SettingsItem item, QWidget* parent = nullptr);
  SettingsItem item() const { return _item; }
  QWidget* page() const { return _page; }

 private:
  SettingsItem _item;
  QWidget* _page = nullptr;
};

// The entry's title (the catalogue's text); empty for the own account and `none`.
QString settingsItemTitle(SettingsItem item);

}  // namespace mervo
