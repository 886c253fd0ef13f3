// An idea's photos, server images and local files alike, as square thumbnails that open a
// zoomable preview; in the idea form also an add tile and a remove button on each photo.
#pragma once

#include <QGraphicsView>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace mervo::trellan {

struct PhotoEntry {
  std::optional<QString> url;
  std::optional<QString> path;

  static PhotoEntry network(QString url) { return PhotoEntry{std::move(url), std::nullopt}; }
  static PhotoEntry local(QString path) { return PhotoEntry{std::nullopt, std::move(path)}; }
  bool isNetwork() const { return url && !url->trimmed().isEmpty(); }
  bool isLocal() const { return path && !path->trimmed().isEmpty(); }
};

struct TrellanPhotoGridOptions {
  std::vector<PhotoEntry> photos;
  std::function<void()> onAddPhoto;
  std::function<void(int, PhotoEntry)> onRemovePhoto;
  bool showAddTile = false;
  bool allowRemove = false;
  int crossAxisCount = 3;
  double spacing = 8;
  double tileRadius = 12;
};

class TrellanPhotoGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanPhotoGrid(TrellanPhotoGridOptions options, QWidget* parent = nullptr);

  static int cellCount(int photos, bool showAddTile);
  // The photo a cell shows; none for the add tile.
  static std::optional<int> photoIndexForCell(int cell, bool showAddTile);

  // The cells in order (the add tile first when shown).
  const std::vector<QWidget*>& cells() const { return _cells; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* makeCell(int cell);

  TrellanPhotoGridOptions _options;
  std::vector<QWidget*> _cells;
};

inline const QString kPhotoPreviewRoute = QStringLiteral("photoPreview");

// The zoomable picture of the preview: fitted at start, scaled between 0.5 and 6 times that.
class PhotoPreviewView : public QGraphicsView {
  Q_OBJECT

 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 6;

  explicit PhotoPreviewView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  // Zooms by `factor`, kept within the limits; the scale relative to the fitted picture.
  double zoom(double factor);
  bool hasImage() const { return _hasImage; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void fit();
  double _relative = 1;
  bool _hasImage = false;
};

void _openPreview(const PhotoEntry& entry);
QCoro::Task<> _showLocalPreview(QString path);
QCoro::Task<> _showNetworkPreview(QString url);

}  // namespace mervo::trellan
