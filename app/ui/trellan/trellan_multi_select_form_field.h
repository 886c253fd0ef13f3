// The forms' multi-select field: a summary of the chosen items that opens a sheet to tick them,
// search them and, when the form asks, give each a description and a rating from -5 to +5.
// The rating slider colours its track from the middle to the thumb.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace mervo::trellan {

struct MultiSelectItem {
  qint64 id = 0;
  QString label;
  QString description;
  QString iconName;
};

// Ids in the order they were added.
using IdSet = QList<qint64>;
using DescriptionMap = std::map<qint64, QString>;
using RatingMap = std::map<qint64, int>;

struct _SheetResult {
  IdSet selected;
  DescriptionMap descriptions;
  RatingMap ratings;
};

struct TrellanMultiSelectOptions {
  IdSet initialValue;
  std::vector<MultiSelectItem> items;
  QString title;
  std::function<void(IdSet)> onChanged;
  DescriptionMap initialDescriptions;
  RatingMap initialRatings;
  std::function<void(DescriptionMap)> onDescriptionsChanged;
  std::function<void(RatingMap)> onRatingsChanged;
  bool showSearchBar = false;
  bool withCustomDescription = false;
  bool withRating = false;
};

// The sheet's working copies and its rules (without a window).
class _MultiSelectSheetContentState {
 public:
  _MultiSelectSheetContentState(const TrellanMultiSelectOptions& options, IdSet value);

  bool ticked(qint64 id) const { return _temp.contains(id); }
  void toggle(const MultiSelectItem& item);
  void clearAll();
  void setQuery(const QString& query) { _query = query; }
  void setDescription(qint64 id, const QString& text) { _descriptions[id] = text; }
  // The slider's value, rounded.
  void setRating(qint64 id, double value);
  int rating(qint64 id) const;
  QString descriptionFor(const MultiSelectItem& item) const;
  std::vector<MultiSelectItem> visibleItems() const;
  _SheetResult result() const { return {_temp, _descriptions, _ratings}; }

  const IdSet& temp() const { return _temp; }
  const DescriptionMap& descriptions() const { return _descriptions; }
  const RatingMap& ratings() const { return _ratings; }

 private:
  const TrellanMultiSelectOptions& _options;
  IdSet _temp;
  DescriptionMap _descriptions;
  RatingMap _ratings;
  QString _query;
};

// The painting of the rating track: all of it in the inactive colour, then the part between the
// middle and the thumb's centre in the active colour; both rounded with half the height.
struct _CenterOriginTrackShape {
  static void paint(QPainter& painter, const QRectF& track, double thumbCenterX,
                    std::optional<QColor> activeColor, std::optional<QColor> inactiveColor);
};

class _CenterOriginSlider : public QSlider {
  Q_OBJECT

 public:
  _CenterOriginSlider(double value, std::function<void(double)> onChanged,
                      QWidget* parent = nullptr);
  QRectF trackRect() const;
  double thumbCenterX() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(double)> _onChanged;
};

// The face of the module's choice fields: an outlined frame (radius 4) holding the label in the
// small style over a row of the value and a drop-down arrow; a click anywhere calls `onTap`.
class OutlinedFieldFace : public QWidget {
  Q_OBJECT

 public:
  OutlinedFieldFace(const QString& label, QWidget* parent = nullptr);

  // The value's place: it takes the row's width, 8 before the arrow.
  void setValueWidget(QWidget* value);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* _row;
  std::function<void()> _onTap;
};

class TrellanMultiSelectFormField : public OutlinedFieldFace {
  Q_OBJECT

 public:
  explicit TrellanMultiSelectFormField(TrellanMultiSelectOptions options,
                                       QWidget* parent = nullptr);

  static QString summaryText(const std::vector<MultiSelectItem>& items, const IdSet& value,
                             bool withRating, const RatingMap& ratings);

  const IdSet& value() const { return _value; }
  QString summary() const;
  QLabel* summaryLabel() const { return _summary; }
  // Opens the sheet and applies what "Fertig" hands back.
  void openSheet();
  // What the field does with a confirmed sheet.
  void applyResult(const _SheetResult& result);

 Q_SIGNALS:
  // The enclosing form learns of the change before the callbacks run.
  void changed();
  void validated();

 private:
  void draw();

  TrellanMultiSelectOptions _options;
  IdSet _value;
  QLabel* _summary;
};

inline const QString kMultiSelectSheetRoute = QStringLiteral("multiSelectSheet");

// The sheet's content.
class _MultiSelectSheetContent : public QWidget {
  Q_OBJECT

 public:
  _MultiSelectSheetContent(const TrellanMultiSelectOptions& options, IdSet value,
                           std::function<void(_SheetResult)> onDone, QWidget* parent = nullptr);
  _MultiSelectSheetContentState& state() { return _state; }
  void rebuild();

 private:
  TrellanMultiSelectOptions _options;
  _MultiSelectSheetContentState _state;
  std::function<void(_SheetResult)> _onDone;
  QWidget* _list;
};

// A single-choice drop-down that shows no selection for a value missing from its entries.
struct SafeDropdownEntry {
  QVariant value;  // null: the entry without a value
  QString text;
};

class SafeDropdownFormField : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QVariant value;
    std::vector<SafeDropdownEntry> items;
    QString label;
    std::function<void(QVariant)> onChanged;
    bool isExpanded = false;
    std::function<std::optional<QString>(QVariant)> validator;
  };
  explicit SafeDropdownFormField(Options options, QWidget* parent = nullptr);

  // `value` when an entry holds it, else none.
  static QVariant effectiveValue(const QVariant& value,
                                 const std::vector<SafeDropdownEntry>& items);
  QVariant currentValue() const;
  // The validator's message for the shown value (none without validator).
  std::optional<QString> validate();
  QComboBox* comboBox() const { return _box; }

 private:
  Options _options;
  QComboBox* _box;
  QLabel* _error;
};

}  // namespace mervo::trellan
