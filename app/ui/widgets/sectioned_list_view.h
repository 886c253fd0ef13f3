// A top-down list of sections, each a header row followed (while its owner shows it expanded) by
// its item rows, on the virtual list: only the rows on screen exist. A copy of the header of the
// section under the top edge stays pinned there while that section scrolls beneath it; the next
// section's header pushes it away.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace mervo {

class VirtualListView;

struct SectionedListRow {
  int section = 0;
  int item = -1;  // -1: the section's header
};

class SectionedListView : public QWidget {
  Q_OBJECT

 public:
  using HeaderBuilder = std::function<QWidget*(int section)>;
  // `index`: the row's position in the whole list.
  using ItemBuilder = std::function<QWidget*(int section, int item, int index)>;

  explicit SectionedListView(HeaderBuilder header, ItemBuilder item, QWidget* parent = nullptr);

  // A new set of rows: every row is made again, the scroll offset kept where it can be.
  void setRows(std::vector<SectionedListRow> rows);
  const std::vector<SectionedListRow>& rows() const { return _rows; }

  VirtualListView* list() const { return _list; }
  // The pinned copy, or null while the top section's own header is in place.
  QWidget* pinnedHeader() const { return _pinned.data(); }
  int pinnedSection() const { return _pinnedSection; }
  // The row under the top edge, -1 without rows.
  int topRow() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updatePinned();
  void schedulePinnedUpdate();
  int headerRowOf(int section) const;

  HeaderBuilder _header;
  ItemBuilder _item;
  VirtualListView* _list;
  std::vector<SectionedListRow> _rows;
  QPointer<QWidget> _pinned;
  int _pinnedSection = -1;
  bool _updateQueued = false;
};

}  // namespace mervo
