// The PDF pages drawn by QPdfDocument::render with annotations (form fields show through their
// appearance streams): Qt 6.4's QPdfView takes no render options. Text selection is our own
// layer over QPdfDocument::getSelection.
#include "ui/media/pdf_file_viewer.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QScrollBar>
#include <QWheelEvent>

#include <map>
#include <optional>

namespace mervo {
namespace {

constexpr int kPageMargin = 8;
// A PDF point is 1/72 inch and a pixel here 1/96 inch: a page 612 points wide takes 816 pixels at
// zoom 1.
constexpr double kPointsToPixels = 96.0 / 72.0;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 8.0;
constexpr int kTapSlop = 4;
const QColor kPdfBackground = QColor::fromRgba(0xFF9E9E9E);

// Three coordinate systems meet here: page points (selection), document pixels at the current zoom
// (pageRect) and viewport pixels (mouse and painting), which differ from document pixels by
// scroll(). Page positions are computed from _zoom on demand and not stored, so a zoom change has
// to drop just the rendered images and refresh the scroll range.
class PdfPages final : public PdfContent {
 public:
  PdfPages(const QString& path, bool allowSelection, QWidget* parent)
      : PdfContent(parent), _allowSelection(allowSelection) {
    setObjectName(QStringLiteral("pdfContent"));
    setFocusPolicy(Qt::StrongFocus);
    _area = new Area(this);
    _document.load(path);
    QObject::connect(_area->verticalScrollBar(), &QScrollBar::valueChanged, _area->viewport(),
                     qOverload<>(&QWidget::update));
    QObject::connect(_area->horizontalScrollBar(), &QScrollBar::valueChanged, _area->viewport(),
                     qOverload<>(&QWidget::update));
  }

  int pageCount() const override { return _document.pageCount(); }
  // The first page that reaches below the top margin of the view. With two pages 1000 high, page 0
  // ends at 1007: scrolled to 999 it is still current, at 1000 page 1 is, though the gap between
  // them is still in view. Gives 0 for an empty document.
  int currentPage() const override {
    const int top = _area->verticalScrollBar()->value() + kPageMargin;
    for (int page = 0; page < pageCount(); ++page) {
      if (pageRect(page).bottom() >= top) return page;
    }
    return std::max(0, pageCount() - 1);
  }
  bool selectionAllowed() const override { return _allowSelection; }
  bool selectText(int page, QPointF from, QPointF to) override {
    if (!_allowSelection || page < 0 || page >= pageCount()) return false;
    QPdfSelection selection = _document.getSelection(page, from, to);
    if (!selection.isValid()) {
      // A drag over a place without text removes the earlier selection, while a refused call above
      // leaves it as it was.
      _selection.reset();
      _area->viewport()->update();
      return false;
    }
    _selectionPage = page;
    _selection = std::move(selection);
    _area->viewport()->update();
    return true;
  }
  QString selectedText() const override { return _selection ? _selection->text() : QString(); }
  bool copySelection() override {
    // The empty text is checked too, so that the clipboard keeps its content when there is nothing
    // to copy.
    if (!_allowSelection || !_selection || _selection->text().isEmpty()) return false;
    QGuiApplication::clipboard()->setText(_selection->text());
    return true;
  }
  double zoom() const override { return _zoom; }
  // Leaves _fitWidth as it is: while that is set, the next resize of the viewport computes the
  // zoom anew.
  void setZoom(double zoom) override {
    _zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // The images were rendered at the page size of the old zoom.
    _rendered.clear();
    updateScrollRange();
    _area->viewport()->update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { _area->setGeometry(rect()); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      copySelection();
      // The shortcut ends here even when nothing was copied.
      return;
    }
    PdfContent::keyPressEvent(event);
  }

 private:
  // The scrolling surface; its viewport draws the pages.
  class Area final : public QAbstractScrollArea {
   public:
    explicit Area(PdfPages* owner) : QAbstractScrollArea(owner), _owner(owner) {
      setFrameShape(QFrame::NoFrame);
      // paintPages fills the whole viewport itself.
      viewport()->setAutoFillBackground(false);
    }

   protected:
    // A scroll area receives its viewport's paint, resize, wheel and mouse events in these
    // handlers, so the positions passed on are viewport coordinates.
    void paintEvent(QPaintEvent*) override { _owner->paintPages(); }
    void resizeEvent(QResizeEvent* event) override {
      QAbstractScrollArea::resizeEvent(event);
      _owner->viewportResized();
    }
    void wheelEvent(QWheelEvent* event) override {
      if (event->modifiers() & Qt::ControlModifier) {
        // Cleared before the zoom changes, since a later viewport resize would otherwise replace
        // the user's zoom with the fitted one.
        _owner->_fitWidth = false;
        // The two factors are inverse, so a step in and a step out cancel each other within the
        // zoom limits.
        _owner->setZoom(_owner->zoom() * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
        event->accept();
        return;
      }
      QAbstractScrollArea::wheelEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override { _owner->press(event); }
    void mouseMoveEvent(QMouseEvent* event) override { _owner->move(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { _owner->release(event); }

   private:
    PdfPages* _owner;
  };

  void viewportResized() {
    // Until the user zooms, the page's whole width shows, never more than its size.
    if (_fitWidth && pageCount() > 0 && _area->viewport()->width() > 2 * kPageMargin) {
      const double width = _document.pagePointSize(0).width() * kPointsToPixels;
      if (width > 0) {
        // The first page decides for the whole document. At 816 pixels wide, a viewport of 620
        // gives (620 - 16) / 816 = 0.74; one of 1000 would give 1.2 and is held at 1.
        _zoom = std::clamp((_area->viewport()->width() - 2 * kPageMargin) / width, kMinZoom, 1.0);
        _rendered.clear();
      }
    }
    updateScrollRange();
  }
  // Layout and rendering both take the rounded size from here, so an image fits its box exactly.
  QSize pageSize(int page) const {
    const QSizeF points = _document.pagePointSize(page);
    return (points * kPointsToPixels * _zoom).toSize();
  }
  // In document coordinates (before scrolling).
  QRect pageRect(int page) const {
    // The heights of the pages above are summed on each call, so the cost grows with the page
    // number.
    int y = kPageMargin;
    for (int i = 0; i < page; ++i) y += pageSize(i).height() + kPageMargin;
    const QSize size = pageSize(page);
    // Centres pages in whichever is wider, document or viewport: one page 816 wide in a viewport
    // of 1000 starts at x = 92.
    const int contentWidth = std::max(documentWidth(), _area->viewport()->width());
    return QRect((contentWidth - size.width()) / 2, y, size.width(), size.height());
  }
  int documentWidth() const {
    int width = 0;
    for (int page = 0; page < pageCount(); ++page) width = std::max(width, pageSize(page).width());
    return width + 2 * kPageMargin;
  }
  // One margin above each page and one below the last: two pages 1000 high make 2024.
  int documentHeight() const {
    int height = kPageMargin;
    for (int page = 0; page < pageCount(); ++page) height += pageSize(page).height() + kPageMargin;
    return height;
  }
  // To be called whenever the zoom or the viewport size changes. The range is the part that does
  // not fit: 2024 in a viewport of 600 scrolls from 0 to 1424. The scroll bars pull their values
  // into the new range themselves.
  void updateScrollRange() {
    const QSize viewport = _area->viewport()->size();
    _area->verticalScrollBar()->setRange(0, std::max(0, documentHeight() - viewport.height()));
    _area->verticalScrollBar()->setPageStep(viewport.height());
    _area->horizontalScrollBar()->setRange(0, std::max(0, documentWidth() - viewport.width()));
    _area->horizontalScrollBar()->setPageStep(viewport.width());
  }
  QPoint scroll() const {
    return QPoint(_area->horizontalScrollBar()->value(), _area->verticalScrollBar()->value());
  }
  // Renders a page when it is first painted and keeps the image. Adding other pages does not move
  // map entries, so the reference holds until a zoom change clears the map.
  const QImage& rendered(int page) {
    auto found = _rendered.find(page);
    if (found != _rendered.end()) return found->second;
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    return _rendered.emplace(page, _document.render(page, pageSize(page), options)).first->second;
  }
  void paintPages() {
    QPainter painter(_area->viewport());
    painter.fillRect(_area->viewport()->rect(), kPdfBackground);
    const QRect visible(scroll(), _area->viewport()->size());
    for (int page = 0; page < pageCount(); ++page) {
      const QRect box = pageRect(page);
      // Skipping pages out of view keeps them from being rendered at all.
      if (!box.intersects(visible)) continue;
      const QRect target = box.translated(-scroll());
      // White paper under the image, for wherever the image is transparent.
      painter.fillRect(target, Qt::white);
      painter.drawImage(target, rendered(page));
      if (_selection && _selectionPage == page) {
        // The bounds are in page points and scaled while painting, so the selection follows the
        // zoom: at zoom 1.5 the scale is 2, and the point (72, 36) lies 144 right of and 72 below
        // the page's corner.
        const double scale = kPointsToPixels * _zoom;
        for (const QPolygonF& bound : _selection->bounds()) {
          QPolygonF shape;
          for (const QPointF& point : bound) shape << target.topLeft() + point * scale;
          painter.setPen(Qt::NoPen);
          painter.setBrush(QColor(0, 120, 215, 90));
          painter.drawPolygon(shape);
        }
      }
    }
  }
  // The page under a viewport point and the point in page points.
  std::optional<std::pair<int, QPointF>> pagePoint(QPoint viewportPoint) const {
    // The reverse of the painting: scroll added, page corner subtracted, scale divided out.
    // Margins and gaps belong to no page and give nullopt.
    const QPoint document = viewportPoint + scroll();
    for (int page = 0; page < pageCount(); ++page) {
      const QRect box = pageRect(page);
      if (box.contains(document)) {
        return std::pair{page, QPointF(document - box.topLeft()) / (kPointsToPixels * _zoom)};
      }
    }
    return std::nullopt;
  }
  void press(QMouseEvent* event) {
    _pressAt = event->position().toPoint();
    _scrollAtPress = scroll();
    _dragged = false;
    // The focus has to be on this widget, not on the scroll area, for keyPressEvent to get the
    // copy shortcut.
    setFocus();
  }
  void move(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint at = event->position().toPoint();
    if ((at - _pressAt).manhattanLength() > kTapSlop) _dragged = true;
    if (!_dragged) return;
    if (_allowSelection) {
      const auto from = pagePoint(_pressAt);
      const auto to = pagePoint(at);
      // A selection stays within one page; while the pointer is over a gap or another page, the
      // last one remains.
      if (from && to && from->first == to->first) selectText(from->first, from->second, to->second);
    } else {
      // Without selection a drag pans. Counting from the scroll position at the press avoids
      // adding up errors: from 300, moving the pointer up by 50 scrolls to 350.
      const QPoint target = _scrollAtPress - (at - _pressAt);
      _area->horizontalScrollBar()->setValue(target.x());
      _area->verticalScrollBar()->setValue(target.y());
    }
  }
  void release(QMouseEvent*) {
    if (!_dragged) Q_EMIT tapped();
  }

  QPdfDocument _document;
  Area* _area = nullptr;
  bool _allowSelection;
  double _zoom = 1.0;
  // Images by page number, valid for the current _zoom alone.
  std::map<int, QImage> _rendered;
  std::optional<QPdfSelection> _selection;
  // Has a meaning only while _selection is set.
  int _selectionPage = -1;
  QPoint _pressAt;
  QPoint _scrollAtPress;
  bool _dragged = false;
  bool _fitWidth = true;
};

}  // namespace

// Callers see just the PdfContent interface, so the Qt Pdf types stay out of the header. A given
// parent owns the result.
PdfContent* createQtPdfContent(const QString& path, bool allowSelection, QWidget* parent) {
  return new PdfPages(path, allowSelection, parent);
}

}  // namespace mervo
