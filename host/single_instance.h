// Keeps the client to one running instance per user: a lock file taken before anything else,
// and a local channel on which a second start asks the running instance to show its window and
// hands it the links it was started with.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QWidget;

namespace mervo {

// Needs no application object: the first step of the start.
class SingleInstanceLock {
 public:
  // "mervo2.lock" in this folder, which is created when missing.
  explicit SingleInstanceLock(const QString& folder);

  enum class Outcome { acquired, heldByAnother, unavailable };
  // Without waiting. Only a lock whose holder is gone counts as stale, however old it is.
  // Unavailable: the lock file cannot be written at all (no folder, no permission).
  Outcome tryAcquire();
  // The holder's process id read from the lock; 0 when it cannot be read.
  qint64 holderProcessId() const;
  // The local server name that belongs to this lock (per user: derived from its path).
  QString serverName() const { return _serverName; }
  QString filePath() const { return _path; }

 private:
  QString _path;
  QString _serverName;
  std::unique_ptr<QLockFile> _lock;
};

// A second start: sends its links and "show" to the holder, waiting at most the bound; true when
// they were delivered. Blocking, and without an application object. A link holds no line break.
bool askRunningInstanceToShow(const QString& serverName, const QStringList& links = {},
                              int boundMs = 2000);

// The holder's side, with the application object: listens for links and "show". A show request
// that arrives before the main window exists is kept and acted on once the window is set.
class ShowRequestServer : public QObject {
  Q_OBJECT

 public:
  explicit ShowRequestServer(QString serverName, QObject* parent = nullptr);
  ~ShowRequestServer() override;

  // Removes a stale server of the name first (the lock is held, so none is alive).
  bool listen();
  void setWindow(QWidget* window);

 Q_SIGNALS:
  void showRequested();
  void linkReceived(const QString& link);

 private:
  void onConnection();
  void onLine(const QByteArray& line);
  void showWindow();

  QString _name;
  QLocalServer* _server;
  QPointer<QWidget> _window;
  bool _pending = false;
};

// Shows the window normally (restored from minimised or hidden), raises and activates it.
void showNormalAndActivate(QWidget* window);

}  // namespace mervo
