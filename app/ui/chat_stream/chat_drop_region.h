// A drop target around a conversation area: the drag events of the window become item counts and
// dropped readers for its owner, and a see-through overlay with the number of files (or the red
// symbol of too many) fades in over the area while a drag hovers.
#pragma once

#include "platform/drop_item_reader.h"

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class ClockAnimation;

// One dropped item with the name its source suggests.
struct ReaderInfo {
  DropItemReader* reader = nullptr;
  std::optional<QString> suggestedName;

  // A failing name request leaves the name out (the file's own name is used then), with
  // "<caller>: no suggested name: " and the error as a warning.
  static QCoro::Task<ReaderInfo> fromReader(DropItemReader* reader,
                                            QString caller = QStringLiteral("_onPerformDrop"));
};

struct DropRegionCallbacks {
  // A drag of `count` items moves over the area; false refuses it.
  std::function<bool(int count)> onDropOver;
  std::function<void()> onDropLeave;
  std::function<void(std::vector<std::unique_ptr<DropItemReader>>)> onPerformDrop;
};

// The overlay's text: "One file" or "%d files".
QString dropOverlayText(int count);

class DropOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 400;
  static constexpr double kBlurSigma = 8;
  static constexpr QRgb kInvalidColor = 0xFFF44336;

  DropOverlay(int cornerRadius, int maxItems, QWidget* parent = nullptr);
  // Fades in (200 ms) over `backdrop`'s picture for a drag of `count` items.
  void showFor(int count, QWidget* backdrop);
  void fadeOut();
  int count() const { return _count; }
  bool overLimit() const { return _count > _maxItems; }
  QString text() const { return dropOverlayText(_count); }
  double opacity() const;
  // The centred box the content is drawn in.
  QRect box() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _radius;
  int _maxItems;
  int _count = 0;
  QImage _backdrop;
  ClockAnimation* _fade;
};

class ChatDropRegion : public QWidget {
  Q_OBJECT

 public:
  ChatDropRegion(QWidget* area, DropRegionCallbacks callbacks, int overlayRadius, int maxItems,
                 QWidget* parent = nullptr);
  QWidget* area() const { return _area; }
  DropOverlay* overlay() const { return _overlay; }

  // The number of items a drag carries: one per local file, else one for other content.
  static int itemCount(const QMimeData* data);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool over(QDropEvent* event);

  QWidget* _area;
  DropRegionCallbacks _callbacks;
  DropOverlay* _overlay;
};

}  // namespace mervo
