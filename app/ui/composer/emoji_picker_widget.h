// The composer's emoji picker: category tabs starting on the recently used ones, a grid, skin
// tones, a search by English name and a bottom bar with backspace and search. EmojiPickerModel
// holds its rules; the widget draws them.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;

namespace mervo {

class EmojiPickerModel {
 public:
  static constexpr int kMaxRecents = 28;
  static constexpr int kCellWidth = 60;
  static constexpr int kEmojiSize = 32;
  static constexpr int kMaxHeight = 480;
  // The tabs: 0 is "recent", then the categories in their order.
  static int tabCount();
  static QString tabIcon(int tab);
  // ⌊width / 60⌋, at least 1.
  static int columnsFor(double detailsColumnWidth);

  EmojiPickerModel();
  const QStringList& recents() const { return _recents; }
  // The tab's emoji (a query, when given, searches every category by name), each in the chosen
  // skin tone where it takes one.
  QStringList emojis(int tab, const QString& query = {}) const;
  // 0: none, 1 to 5: light to dark.
  void setSkinTone(int tone) { _skinTone = tone; }
  // Puts the emoji first among the recents (the oldest goes beyond 28) and stores them.
  void used(const QString& emoji);

  static QString recentsKey();

 private:
  QStringList _recents;
  int _skinTone = 0;
};

class EmojiPickerWidget : public QWidget {
  Q_OBJECT

 public:
  EmojiPickerWidget(double detailsColumnWidth, std::function<void(QString)> onSelected,
                    std::function<void()> onBackspace, QWidget* parent = nullptr);

  EmojiPickerModel& model() { return _model; }
  int currentTab() const { return _tab; }
  void showTab(int tab);
  // What a tap on the emoji does.
  void choose(const QString& emoji);

 private:
  void refreshGrid();

  EmojiPickerModel _model;
  int _columns;
  int _tab = 0;
  std::function<void(QString)> _onSelected;
  std::function<void()> _onBackspace;
  QScrollArea* _area = nullptr;
  QLineEdit* _search = nullptr;
  QWidget* _tabs = nullptr;
};

}  // namespace mervo
