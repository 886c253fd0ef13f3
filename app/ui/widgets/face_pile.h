// A row of overlapping round avatars: each face overlaps the previous one by a fraction of its
// size, the row stays within a maximum width (faces that do not fit are left out), and faces
// grow in and shrink out over an animation as they come and go.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

namespace mervo {

class ClockAnimation;

struct Face {
  QString id;
  QString name;
  // Drawn cut to a circle; a null image shows the name's initials.
  QImage image;
};

struct FacePileOptions {
  int faceSize = 48;
  // The share of a face the next one covers.
  double overlap = 0.5;
  int maxWidth = 375;
  std::chrono::milliseconds animation{250};
  // The ring around each face and the fill behind initials.
  QColor borderColor = Qt::white;
  QColor initialsBackground = QColor(0xBD, 0xBD, 0xBD);
  QColor initialsColor = Qt::white;
};

class FacePile : public QWidget {
  Q_OBJECT

 public:
  explicit FacePile(FacePileOptions options, QWidget* parent = nullptr);

  // Faces not in the list shrink out; new ones grow in; the order is the list's.
  void setFaces(std::vector<Face> faces);
  const FacePileOptions& options() const { return _options; }

  // How many faces of `count` fit into `maxWidth`.
  static int fittingCount(int count, int faceSize, double overlap, int maxWidth);
  // The width the first `count` faces take.
  static int pileWidth(int count, int faceSize, double overlap);
  // The faces drawn now (the leaving ones too), in order.
  QStringList shownIds() const;
  // Where the face stands, or an empty rectangle.
  QRect faceRect(const QString& id) const;
  // 0 (gone) to 1 (full size).
  double faceScale(const QString& id) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Shown {
    Face face;
    ClockAnimation* scale = nullptr;
    bool leaving = false;
  };
  void drop(const QString& id);
  int fitting() const;

  FacePileOptions _options;
  std::vector<Shown> _shown;
};

}  // namespace mervo
