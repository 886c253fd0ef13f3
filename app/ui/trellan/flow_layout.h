// Items left to right, wrapping into further lines when the width runs out.
#pragma once

#include <QLayout>
#include <QList>

namespace mervo::trellan {

// Owns the items added to it. `spacing` is the gap within a line, `lineSpacing` the gap between
// lines; hidden widgets take no room.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  // Makes the parent layout ask heightForWidth(), as the height depends on the wrapping.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Returns the height needed at the width of `rect`, margins included, and moves the items only
  // if `apply` is set.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _spacing;
  int _lineSpacing;
};

}  // namespace mervo::trellan
