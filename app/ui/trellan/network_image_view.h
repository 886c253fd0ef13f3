// A picture from the module's server: fetched through a disk cache under the application's cache
// folder, decoded in a worker with the size caps of decodePicture, drawn to cover or to fit.
// Only http and https addresses are fetched; any other address fails at once, so an address from
// the server can never make the client read a local file or resource. No token is sent.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;

namespace mervo::trellan {

// The process's fetcher of module pictures with its disk cache.
class NetworkImageLoader {
 public:
  static NetworkImageLoader& instance();
  // Deletes the manager now (tests end with it); the next use makes a new one.
  static void resetForTests();

  static bool isLoadable(const QUrl& url);
  // Calls `done` on `context`'s thread with the decoded picture (null on any failure); never
  // after `context` is gone.
  void load(const QUrl& url, QObject* context, std::function<void(QImage)> done);
  // Requests sent so far (for tests).
  int requestCount() const { return _requests; }

 private:
  NetworkImageLoader();
  QNetworkAccessManager* manager();

  QPointer<QNetworkAccessManager> _manager;
  int _requests = 0;
};

class NetworkImageView : public QWidget {
  Q_OBJECT

 public:
  enum class Fit { cover, contain };
  enum class State { loading, loaded, failed };
  // The boxes are made on demand and fill the view while it loads or after it failed.
  using BoxBuilder = std::function<QWidget*(QWidget* parent)>;

  NetworkImageView(const QString& url, Fit fit, BoxBuilder loadingBox, BoxBuilder failureBox,
                   QWidget* parent = nullptr);

  State state() const { return _state; }
  const QImage& image() const { return _image; }
  QWidget* box() const { return _box; }

 Q_SIGNALS:
  void stateChanged(mervo::trellan::NetworkImageView::State state);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setState(State state);

  Fit _fit;
  BoxBuilder _loadingBox;
  BoxBuilder _failureBox;
  State _state = State::loading;
  QImage _image;
  QPointer<QWidget> _box;
};

// Draws `image` over `target` scaled to cover it (cropped, centred) or to fit inside it.
void paintImage(QPainter& painter, const QRectF& target, const QImage& image,
                NetworkImageView::Fit fit);

}  // namespace mervo::trellan
