// The shared elements screens are assembled from: the floating sheet, list rows, grouped cards,
// captioned values, the sticky bottom bar, slidable-row actions, the search field and three small
// wrappers.
#pragma once

#include "functions/change_notifier.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QColor>
#include <QFrame>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QScrollBar;

namespace mervo {

class ChangeNotifier;

// The outer insets of a floating sheet in a window `width` wide: `geometry` when given, else
// (w - min(0.6 w, 600)) / 2 left and right on a two-column layout (0 otherwise), 30 on top.
QMargins floatingSheetInsets(double width, bool tabletOrDesktop,
                             const std::optional<QMargins>& geometry);

// The frame of a floating sheet: inside the insets, a surface in the theme's surface colour with
// rounded top corners, as high as its content (at most the room there is) and standing on the
// bottom edge.
class FloatingModalWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSheetRadius = 8;

  FloatingModalWidget(QWidget* child, std::optional<QMargins> geometry, QWidget* parent = nullptr);
  QWidget* surface() const { return _surface; }
  QColor surfaceColor() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  QWidget* _surface;
  std::optional<QMargins> _geometry;
};

namespace floating_modal_widget {
// A modal sheet route on the nearest navigator (the root one); the barrier closes it without a
// value. Completes with the value it is closed with.
QCoro::Task<QVariant> showFloatingModalBottomSheet(DialogBuilder builder, QWidget* context,
                                                   std::optional<QColor> barrierColor = {},
                                                   std::optional<QMargins> geometry = {});
}  // namespace floating_modal_widget

struct CustomListTileOptions {
  QWidget* leading = nullptr;
  QString title;
  QWidget* trailing = nullptr;
  std::optional<QString> trailingText;
  std::function<void()> onTap;
  bool selected = false;
  bool isDestructive = false;
  bool isSelectable = false;
  Qt::TextElideMode titleOverflow = Qt::ElideRight;
};

// One list row; with both trailing elements only `trailing` is shown.
class CustomListTile : public QWidget {
  Q_OBJECT

 public:
  explicit CustomListTile(CustomListTileOptions options, QWidget* parent = nullptr);
  QLabel* titleLabel() const { return _title; }
  QWidget* trailingView() const { return _trailing; }
  bool selected() const { return _options.selected; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CustomListTileOptions _options;
  QLabel* _title;
  QWidget* _trailing = nullptr;
};

namespace custom_list_tile {
// A transparent surface without elevation under a row, so its highlight shows on any background.
QWidget* materialWrappedListTile(QWidget* row);
}  // namespace custom_list_tile

// A card of rows: "ERROR" without children; captions (title upper-cased) 16 px in; padding 12
// left and right by default.
class GroupedWidget : public QWidget {
  Q_OBJECT

 public:
  GroupedWidget(QList<QWidget*> children, std::optional<QString> title = {},
                std::optional<QString> footer = {}, std::optional<QMargins> padding = {},
                QWidget* parent = nullptr);
  QFrame* card() const { return _card; }
  QLabel* titleLabel() const { return _titleLabel; }
  QLabel* footerLabel() const { return _footerLabel; }

 private:
  QFrame* _card;
  QLabel* _titleLabel = nullptr;
  QLabel* _footerLabel = nullptr;
};

// A caption above a value whose text can be selected and copied.
class CaptionedWidget : public QWidget {
  Q_OBJECT

 public:
  CaptionedWidget(const QString& caption, QWidget* child, QWidget* parent = nullptr);
};

// A bottom bar kept above the on-screen keyboard; the desktop has none (inset 0). The view's
// bottom safe area (0 on the desktop) is the wrapped child's to keep free while no keyboard is up.
class StickyBottomAppBar : public QWidget {
  Q_OBJECT

 public:
  explicit StickyBottomAppBar(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return _child; }

  // The keyboard's height over the view.
  static void setBottomInsetProvider(std::function<int()> provider);
  static int bottomInset();
  static void setBottomSafeAreaProvider(std::function<int()> provider);
  static int bottomSafeArea();
  // What a child keeps free at its bottom: the safe area, only while the keyboard is hidden.
  static int childBottomPadding();
  // The view's insets changed: every bar lifts its child anew and tells it.
  static void viewInsetsChanged();

 Q_SIGNALS:
  void insetsChanged();

 private:
  void applyInsets();

  QWidget* _child = nullptr;
};

// One action panel of a slidable row.
struct VersatileSlideableAction {
  std::optional<QString> label;
  std::optional<QString> icon;  // an icon-set name
  QColor backgroundColor;
  QColor foregroundColor;
  double borderRadius = 0;
  std::function<void()> onPressed;
  int flex = 1;
  Qt::Alignment alignment = Qt::AlignCenter;
  std::optional<QMargins> padding;

  QWidget* build(QWidget* parent = nullptr) const;
};

// The search field's rules, without a window.
class SearchFieldState {
 public:
  SearchFieldState(int minSearchInputLength, std::function<void(QString)> searchCb)
      : _minSearchInputLength(minSearchInputLength), _searchCb(std::move(searchCb)) {}
  void textChanged(const QString& text);
  void clear();
  bool showsClearButton() const { return !_lastReported.isEmpty(); }

 private:
  int _minSearchInputLength;
  std::function<void(QString)> _searchCb;
  QString _lastReported;
};

class VersatileSearchWidget : public QWidget {
  Q_OBJECT

 public:
  VersatileSearchWidget(int minSearchInputLength, std::function<void(QString)> searchCb,
                        QWidget* parent = nullptr);
  ~VersatileSearchWidget() override;
  CustomTextEntryWidget* entry() const { return _entry; }
  QWidget* clearButton() const { return _clear; }
  const SearchFieldState& state() const { return _state; }
  int redraws() const { return _redraws; }

 private:
  void redraw();
  void registerListeners();

  SearchFieldState _state;
  TextEditingController* _controller;
  CustomTextEntryWidget* _entry;
  QPointer<QWidget> _clear;
  bool _listenersRegistered = false;
  ChangeSubscription _appStateListener;
  ChangeSubscription _chatListener;
  int _redraws = 0;
};

// The notifier of the chat engine the search field redraws on; the start-up installs the chat
// controller once the account's chats are loaded.
void setSearchFieldChatNotifier(ChangeNotifier* notifier);

namespace ui_functions {
// A 10 px scroll bar without arrow buttons along the direction the area scrolls; none across.
QWidget* wrapInScrollerIfNeed(QAbstractScrollArea* area,
                              Qt::Orientation orientation = Qt::Vertical);
// The side space that keeps content 700 px wide on a two-column layout wider than 700.
int nicelyCenteredSideInset(double width, bool tabletOrDesktop);
QWidget* nicelyCenteredFullscreenWidget(QWidget* context, QWidget* child);
// The child with an 8-by-8 dark-red dot (5 px padding) at its top-end corner.
QWidget* badgedWidget(QWidget* context, QWidget* child);
}  // namespace ui_functions

}  // namespace mervo
