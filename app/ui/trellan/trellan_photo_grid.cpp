/*
 * Lays out photo entries as a grid of square cells and opens a tapped photo in a zoomable dialog.
 * The constructor builds the cells once, and resizeEvent places them whenever the width changes. A
 * tap goes through the cell's callback to _openPreview, which starts a detached coroutine for a
 * network or a local photo. Both end in showPreview, which pushes a dialog route and fills its
 * content, at once from disk or later from the image loader. QPointer guards cover callbacks that
 * may run after the dialog is gone.
 */
#include "ui/trellan/trellan_photo_grid.h"

#include "ui/kernel/picture_mark.h"

#include "functions/async.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/network_image_view.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/trellan_detail_header_widgets.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace mervo::trellan {

namespace {
// Thumbnails and previews of local files are read at most this large.
constexpr int kMaxPictureSide = 4096;

// The size is asked for before decoding, so a large file is scaled while it is read: 4000 x 3000
// with a limit of 512 comes out as 512 x 384. If the format can't tell its size, the picture is
// read at full size; a file that can't be read gives a null image.
QImage readLocalPicture(const QString& path, int maxSide) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > maxSide) {
    reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
  }
  return reader.read();
}

// A square cell: its content clipped to the rounded shape, a shade while pressed.
class PhotoCell : public QWidget {
 public:
  // An empty `onTap` makes the cell inert: no hand cursor, and presses go on to the base class.
  PhotoCell(double radius, double pressedAlpha, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), _radius(radius), _pressedAlpha(pressedAlpha), _onTap(std::move(onTap)) {
    if (_onTap) setCursor(Qt::PointingHandCursor);
  }
  bool tappable() const { return static_cast<bool>(_onTap); }
  void tap() {
    if (_onTap) _onTap();
  }
  void setImage(QImage image) {
    _image = std::move(image);
    markPicture(this, !_image.isNull());
    update();
  }
  QWidget* content = nullptr;

 protected:
  // The rounded shape is a widget mask because a mask also clips child widgets, which a clip path
  // in paintEvent would not. It depends on the size, so it is rebuilt on each resize.
  void resizeEvent(QResizeEvent*) override {
    if (content) content->setGeometry(rect());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), _radius, _radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!_image.isNull()) paintImage(painter, QRectF(rect()), _image, NetworkImageView::Fit::cover);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (!_onTap || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    showShade(true);
  }
  // Only a press this cell accepted counts here. Releasing outside the cell clears the shade
  // without a tap, so a press can be taken back by dragging away.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!_pressed) return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    showShade(false);
    if (rect().contains(event->position().toPoint())) tap();
  }

 private:
  // The shade is made on the first press and raised above the content. Its alpha is cut to a whole
  // number: 0.18 gives 45 of 255.
  void showShade(bool on) {
    if (!_shade) {
      _shade = new FilledBox(QColor(0, 0, 0, int(255 * _pressedAlpha)), std::nullopt, {}, 24, this);
      _shade->setGeometry(rect());
    }
    _shade->setVisible(on);
    _shade->raise();
  }
  double _radius;
  double _pressedAlpha;
  std::function<void()> _onTap;
  bool _pressed = false;
  QImage _image;
  QWidget* _shade = nullptr;
};

QWidget* greyTile(const QString& glyph, QWidget* parent) {
  auto* box = new FilledBox(QColor(0, 0, 0, 31), glyph, QColor(0, 0, 0, 138), 28, parent);
  return box;
}
}  // namespace

int TrellanPhotoGrid::cellCount(int photos, bool showAddTile) {
  return photos + (showAddTile ? 1 : 0);
}

// With the add tile in front, cell 0 has no photo and cell 3 shows photo 2.
std::optional<int> TrellanPhotoGrid::photoIndexForCell(int cell, bool showAddTile) {
  if (!showAddTile) return cell;
  if (cell == 0) return std::nullopt;
  return cell - 1;
}

TrellanPhotoGrid::TrellanPhotoGrid(TrellanPhotoGridOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("trellanPhotoGrid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask heightForWidth only if the size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const int count = cellCount(static_cast<int>(_options.photos.size()), _options.showAddTile);
  for (int cell = 0; cell < count; ++cell) _cells.push_back(makeCell(cell));
}

QWidget* TrellanPhotoGrid::makeCell(int cell) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  const std::optional<int> index = photoIndexForCell(cell, _options.showAddTile);
  if (!index) {
    auto* add = new PhotoCell(_options.tileRadius, 0.12, _options.onAddPhoto, this);
    add->setObjectName(QStringLiteral("addPhotoTile"));
    QColor tint = theme.schemePrimary;
    tint.setAlphaF(0.12);
    add->content = new FilledBox(tint, QStringLiteral("add_a_photo"), theme.schemePrimary, 30, add);
    return add;
  }
  // The entry is copied into the callbacks, so a tap doesn't read `_options`. The network test
  // comes first: an entry with both a URL and a path is shown from its URL.
  const PhotoEntry entry = _options.photos[static_cast<std::size_t>(*index)];
  std::function<void()> open = [entry] { _openPreview(entry); };
  PhotoCell* tile = nullptr;
  if (entry.isNetwork()) {
    tile = new PhotoCell(_options.tileRadius, 0.18, open, this);
    tile->setObjectName(QStringLiteral("networkPhoto"));
    tile->content = new NetworkImageView(
        *entry.url, NetworkImageView::Fit::cover,
        [](QWidget* parent) {
          return new FilledBox(QColor(0, 0, 0, 31), std::nullopt, {}, 24, parent);
        },
        [](QWidget* parent) { return greyTile(QStringLiteral("broken_image"), parent); }, tile);
  } else if (!entry.isLocal()) {
    // With neither URL nor path there is nothing to preview, so this tile gets no tap callback.
    tile = new PhotoCell(_options.tileRadius, 0.18, nullptr, this);
    tile->setObjectName(QStringLiteral("placeholderPhoto"));
    tile->content = greyTile(QStringLiteral("image_not_supported"), tile);
  } else if (QFileInfo::exists(*entry.path)) {
    tile = new PhotoCell(_options.tileRadius, 0.18, open, this);
    tile->setObjectName(QStringLiteral("localPhoto"));
    tile->setImage(readLocalPicture(*entry.path, 512));
  } else {
    // A missing file can still be tapped; the preview then reads a null image and shows its
    // failure text.
    tile = new PhotoCell(_options.tileRadius, 0.18, open, this);
    tile->setObjectName(QStringLiteral("missingPhoto"));
    tile->content = greyTile(QStringLiteral("broken_image"), tile);
  }
  // The content covers the whole cell and would otherwise take the mouse events that PhotoCell
  // needs for its press shade and tap.
  if (tile->content) tile->content->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (_options.allowRemove && _options.onRemovePhoto) {
    OvBlurIconButtonOptions remove;
    remove.icon = QStringLiteral("close");
    remove.tooltip = QStringLiteral("Foto entfernen");
    remove.size = 28;
    remove.iconSize = 16;
    remove.blurSigma = 10;
    remove.borderWidth = 0;
    remove.borderColor = QColor::fromRgba(0x24FFFFFF);
    remove.backgroundColor = QColor(244, 67, 54, 166);
    remove.iconColor = Qt::white;
    const auto onRemove = _options.onRemovePhoto;
    // This is the index in the photos the grid was built with, not the cell number, which is one
    // higher when the add tile is shown.
    const int position = *index;
    remove.onPressed = [onRemove, position, entry] { onRemove(position, entry); };
    auto* button = new OvBlurIconButton(remove, tile);
    // resizeEvent finds the button by this name to place it, so the two must stay the same.
    button->setObjectName(QStringLiteral("removePhoto"));
  }
  return tile;
}

// Rows are rounded up, and so is the height. For 4 cells in 3 columns at width 360 and spacing 8,
// a side is 114.67, and two rows and one gap give 237.33, so 238. A column count below 1 is read
// as 1, which avoids a division by zero.
int TrellanPhotoGrid::heightForWidth(int width) const {
  const int columns = std::max(1, _options.crossAxisCount);
  const int rows = (static_cast<int>(_cells.size()) + columns - 1) / columns;
  if (rows == 0) return 0;
  const double side = (width - _options.spacing * (columns - 1)) / columns;
  return static_cast<int>(std::ceil(rows * side + (rows - 1) * _options.spacing));
}

QSize TrellanPhotoGrid::sizeHint() const {
  return QSize(360, heightForWidth(360));
}

void TrellanPhotoGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Not every enclosing layout asks for the height at the width it gives: the grid holds its
  // rows whole by its minimum height, so no tile is cut at the bottom.
  const int needed = heightForWidth(width());
  // A new minimum height can bring another resize. The needed height depends on the width alone,
  // so this test ends the cycle once the width stays the same.
  if (minimumHeight() != needed) {
    setMinimumHeight(needed);
    updateGeometry();
  }
  const int columns = std::max(1, _options.crossAxisCount);
  // The side must be worked out as in heightForWidth, or the rows no longer fit the height asked
  // for.
  const double side = (width() - _options.spacing * (columns - 1)) / columns;
  for (std::size_t i = 0; i < _cells.size(); ++i) {
    const int column = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    const QRectF box(column * (side + _options.spacing), row * (side + _options.spacing), side,
                     side);
    // Fractional edges are rounded outwards: a cell from 122.67 to 237.33 covers 122 to 238. The
    // button below is placed after this because it needs the cell's new width.
    _cells[i]->setGeometry(box.toAlignedRect());
    if (auto* remove = _cells[i]->findChild<OvBlurIconButton*>(QStringLiteral("removePhoto"))) {
      remove->move(_cells[i]->width() - remove->width() - 6, 6);
      remove->raise();
    }
  }
}

// ---- preview

PhotoPreviewView::PhotoPreviewView(QWidget* parent) : QGraphicsView(parent) {
  setObjectName(QStringLiteral("photoPreviewView"));
  setScene(new QGraphicsScene(this));
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("background: transparent;"));
  // Dragging works through the scroll bars' values, so it still moves the picture with the bars
  // hidden below.
  setDragMode(QGraphicsView::ScrollHandDrag);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
}

// Clearing the scene deletes the previous picture. A null image leaves the view empty, and fit()
// then does nothing.
void PhotoPreviewView::setImage(const QImage& image) {
  scene()->clear();
  _hasImage = !image.isNull();
  if (!_hasImage) return;
  auto* item = scene()->addPixmap(QPixmap::fromImage(image));
  item->setTransformationMode(Qt::SmoothTransformation);
  // Set by hand because a scene's automatic rectangle grows but doesn't shrink, so a smaller
  // picture would keep the old bounds.
  scene()->setSceneRect(item->boundingRect());
  fit();
}

// Makes the fitted size the new scale of 1, which zoom() measures its limits against.
void PhotoPreviewView::fit() {
  if (!_hasImage) return;
  resetTransform();
  fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
  _relative = 1;
}

double PhotoPreviewView::zoom(double factor) {
  const double target = std::clamp(_relative * factor, kMinScale, kMaxScale);
  if (target != _relative) {
    // scale() multiplies the current transform, so only the ratio is applied: from 4 with factor 2
    // the target is held at 6, and the view scales by 1.5.
    scale(target / _relative, target / _relative);
    _relative = target;
  }
  return _relative;
}

void PhotoPreviewView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // fit() sets the scale back to 1, so the user's zoom is saved first and applied again on top of
  // the new fit.
  const double relative = _relative;
  fit();
  zoom(relative);
}

void PhotoPreviewView::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch of 120 zooms by about 1.2. The power makes a notch back undo a notch
  // forward, except at the limits.
  zoom(std::pow(1.0015, event->angleDelta().y()));
  event->accept();
}

namespace {
// The dialog's content: the picture or the failure text, and the close button.
class PreviewContent : public QWidget {
 public:
  explicit PreviewContent(Navigator* navigator) {
    setObjectName(QStringLiteral("photoPreview"));
    view = new PhotoPreviewView(this);
    failure = textLabel(QStringLiteral("Bild konnte nicht geladen werden."), 16, QFont::Normal,
                        Qt::white, this);
    failure->setObjectName(QStringLiteral("previewFailure"));
    failure->setAlignment(Qt::AlignCenter);
    failure->hide();
    QPointer<Navigator> nav(navigator);
    QPointer<PreviewContent> self(this);
    close = OvBlurIconButton::onImage(
        QStringLiteral("close"),
        [nav, self] {
          // Pops only while this dialog is the navigator's current page; otherwise a late click
          // would close another page.
          if (nav && self && nav->currentWidget() && nav->currentWidget()->isAncestorOf(self)) {
            nav->pop();
          }
        },
        QStringLiteral("Schließen"), this);
  }
  // Switches between picture and failure text: a null image means failure. The name hides
  // QWidget::show() for this class.
  void show(const QImage& image) {
    view->setImage(image);
    view->setVisible(!image.isNull());
    failure->setVisible(image.isNull());
  }
  PhotoPreviewView* view;
  QLabel* failure;
  OvBlurIconButton* close;

 protected:
  void resizeEvent(QResizeEvent*) override {
    view->setGeometry(rect());
    failure->setGeometry(rect());
    close->move(width() - close->width() - 12, 12);
    close->raise();
  }
};

QCoro::Task<> showPreview(std::function<void(PreviewContent*)> load) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  RouteBuilder route = [navigator, load](const QVariant&) -> QWidget* {
    auto* content = new PreviewContent(navigator);
    if (load) load(content);
    auto* barrier = new DialogBarrier(content, true, navigator, nullptr, true);
    barrier->setObjectName(kPhotoPreviewRoute);
    barrier->setBarrierColor(QColor(0, 0, 0, 222));
    // Taps on the picture or the button stay; the rest closes the dialog.
    QPointer<PreviewContent> guard(content);
    // The view fills the content from its top left corner, so both share coordinates. The
    // picture's rectangle follows zoom and dragging, and the empty area around it counts as
    // outside. While no picture is shown, only the close button counts as inside.
    barrier->setContentHitTest([guard](QPoint at) {
      if (!guard) return false;
      if (guard->close->geometry().contains(at)) return true;
      if (!guard->view->isVisible() || !guard->view->hasImage()) return false;
      const QRect shown =
          guard->view->mapFromScene(guard->view->scene()->sceneRect()).boundingRect();
      return shown.contains(at);
    });
    return barrier;
  };
  auto push = navigator->push(kPhotoPreviewRoute, route, RouteOptions{RouteKind::dialog, false});
  co_await std::move(push);
}
}  // namespace

QCoro::Task<> _showLocalPreview(QString path) {
  auto preview = showPreview(
      [path](PreviewContent* content) { content->show(readLocalPicture(path, kMaxPictureSide)); });
  co_await std::move(preview);
}

QCoro::Task<> _showNetworkPreview(QString url) {
  auto preview = showPreview([url](PreviewContent* content) {
    // An empty image hides the view but also shows the failure text, so that is hidden right
    // after; the dialog stays blank while the picture loads.
    content->show(QImage());
    content->failure->hide();
    QPointer<PreviewContent> guard(content);
    NetworkImageLoader::instance().load(QUrl(url.trimmed()), content, [guard](QImage image) {
      if (guard) guard->show(image);
    });
  });
  co_await std::move(preview);
}

// The coroutines take their string by value, so the entry may go away while a preview is open. An
// entry with neither source does nothing.
void _openPreview(const PhotoEntry& entry) {
  if (entry.isNetwork()) {
    runDetached(_showNetworkPreview(*entry.url), QStringLiteral("photo preview"));
  } else if (entry.isLocal()) {
    runDetached(_showLocalPreview(*entry.path), QStringLiteral("photo preview"));
  }
}

}  // namespace mervo::trellan
