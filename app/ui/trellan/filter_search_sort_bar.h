// The one-line bar over the idea and task lists: a filter menu, the search control (icon, pill
// or field) and a sort drop-down. It keeps no state of the list: the list screen hands it every
// value again after each change; only the swap of its two faces is animated here.
#pragma once

#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace mervo::trellan {

class AnimationDriver;

// One filter of the menu; choosing it toggles the filter and keeps the menu open. Headings and
// dividers only structure the menu; a plain action (the reset) is not checkable.
struct FilterMenuEntry {
  enum class Kind { filter, action, heading, divider };
  QString label;
  bool checked = false;
  std::function<void()> onToggle;
  Kind kind = Kind::filter;
  bool enabled = true;
};

struct FilterSearchSortBarOptions {
  TextEditingController* searchController = nullptr;  // not owned
  QString searchQuery;
  bool isSearchExpanded = false;
  std::function<void(QString)> onSearchChanged;
  std::function<void()> onSearchOpen;
  std::function<void()> onSearchCollapse;
  std::function<void()> onSearchClear;
  int activeFilterCount = 0;
  std::vector<FilterMenuEntry> filterMenuItems;
  QStringList sortOptions;
  QString selectedSort;
  std::function<void(QString)> onSortChanged;
  QString searchHint = QStringLiteral("Suchen…");
  QString filterLabel = QStringLiteral("Filter");
  QString closeTooltip = QStringLiteral("Schließen");
  QString searchTooltip = QStringLiteral("Suchen");
  QString clearSearchTooltip = QStringLiteral("Suche löschen");
};

class FilterSearchSortBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSwitchDuration{320};

  explicit FilterSearchSortBar(FilterSearchSortBarOptions options, QWidget* parent = nullptr);

  // The list screen's rebuild.
  void setOptions(FilterSearchSortBarOptions options);
  const FilterSearchSortBarOptions& options() const { return _options; }

  // "Filter", or "Filter (2)".
  static QString filterButtonText(const QString& label, int activeCount);

  // The faces ("controls" and "search"); both shown while they swap.
  QWidget* controlsFace() const { return _controls; }
  QWidget* searchFace() const { return _search; }
  QToolButton* filterButton() const { return _filter; }
  QToolButton* searchButton() const { return _searchButton; }
  QWidget* searchPill() const { return _pill; }
  QToolButton* pillClearButton() const { return _pillClear; }
  QLabel* pillText() const { return _pillText; }
  QLineEdit* searchField() const { return _field; }
  QToolButton* closeButton() const { return _close; }
  QComboBox* sortBox() const { return _sort; }
  QMenu* filterMenu() const { return _menu; }
  bool switching() const;

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _buildControlsRow();
  void _buildSearchPill();
  void _buildSearchBar();
  void apply();
  void fillMenu();
  void place(double progress);

  FilterSearchSortBarOptions _options;
  bool _shownExpanded = false;
  double _progress = 1;
  AnimationDriver* _animation;
  QWidget* _controls = nullptr;
  QWidget* _search = nullptr;
  QToolButton* _filter = nullptr;
  QMenu* _menu = nullptr;
  QToolButton* _searchButton = nullptr;
  QWidget* _pill = nullptr;
  QLabel* _pillText = nullptr;
  QToolButton* _pillClear = nullptr;
  QLineEdit* _field = nullptr;
  QToolButton* _close = nullptr;
  QComboBox* _sort = nullptr;
  bool _syncing = false;
};

}  // namespace mervo::trellan
