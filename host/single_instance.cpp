/*
 * Implements both sides of the single instance. The lock decides who holds the folder, and its
 * path also yields the server name, so a second start finds the holder's channel without further
 * data. That start writes "link ..." lines and then "show"; the server splits its input into
 * lines, emits each link as a signal and shows the window, or remembers the request until a window
 * is set.
 */
#include "single_instance.h"

#include "platform/desktop_window.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace mervo {
namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kLinkRequest = QByteArrayLiteral("link ");

}  // namespace

SingleInstanceLock::SingleInstanceLock(const QString& folder)
    : _path(QDir(folder).filePath(QStringLiteral("mervo2.lock"))) {
  QDir().mkpath(folder);
  // The cleaned path is hashed, so spellings such as "a//b" and "a/b" give one name. The 24 hex
  // digits are the first 12 bytes of the digest, which keeps the name short.
  const QByteArray digest =
      QCryptographicHash::hash(QDir::cleanPath(_path).toUtf8(), QCryptographicHash::Sha256);
  _serverName = QStringLiteral("mervo2-") + QString::fromLatin1(digest.toHex().left(24));
  _lock = std::make_unique<QLockFile>(_path);
  // Qt would also count a lock older than 30 s as stale; a live holder's lock never is.
  _lock->setStaleLockTime(0);
}

SingleInstanceLock::Outcome SingleInstanceLock::tryAcquire() {
  if (_lock->tryLock(0)) return Outcome::acquired;
  return _lock->error() == QLockFile::LockFailedError ? Outcome::heldByAnother
                                                      : Outcome::unavailable;
}

qint64 SingleInstanceLock::holderProcessId() const {
  qint64 pid = 0;
  QString host;
  QString application;
  if (!_lock->getLockInfo(&pid, &host, &application)) return 0;
  return pid;
}

bool askRunningInstanceToShow(const QString& serverName, const QStringList& links, int boundMs) {
  // One deadline covers connecting and writing, so the steps together stay within the bound.
  const QDeadlineTimer deadline(boundMs);
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
  for (const QString& link : links) {
    // A line break would split the link into two requests at the reader. A link left out does not
    // make the result false.
    if (link.contains(QLatin1Char('\n')) || link.contains(QLatin1Char('\r'))) continue;
    socket.write(kLinkRequest + link.toUtf8() + '\n');
  }
  socket.write(kShowRequest);
  // No event loop runs here, so the buffered bytes leave only while this loop waits.
  while (socket.bytesToWrite() > 0) {
    if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
      return false;
    }
  }
  socket.disconnectFromServer();
  return true;
}

ShowRequestServer::ShowRequestServer(QString serverName, QObject* parent)
    : QObject(parent), _name(std::move(serverName)), _server(new QLocalServer(this)) {
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server, &QLocalServer::newConnection, this, &ShowRequestServer::onConnection);
}

ShowRequestServer::~ShowRequestServer() = default;

bool ShowRequestServer::listen() {
  // On Unix a crashed holder leaves its socket file behind, and listening on that name would fail.
  QLocalServer::removeServer(_name);
  return _server->listen(_name);
}

void ShowRequestServer::setWindow(QWidget* window) {
  _window = window;
  if (_pending && _window) showWindow();
}

void ShowRequestServer::onConnection() {
  while (QLocalSocket* socket = _server->nextPendingConnection()) {
    const auto drain = [this, socket] {
      // An incomplete line stays in the socket's buffer until the rest arrives.
      while (socket->canReadLine()) {
        onLine(socket->readLine());
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, drain);
    // A client that writes and leaves at once: its line is read before the socket goes.
    connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
      drain();
      socket->deleteLater();
    });
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    drain();
  }
}

void ShowRequestServer::onLine(const QByteArray& line) {
  if (line == kShowRequest) {
    showWindow();
  } else if (line.startsWith(kLinkRequest) && line.endsWith('\n')) {
    // "link x\n" becomes "x": the prefix and the final line break are cut off.
    Q_EMIT linkReceived(QString::fromUtf8(line.mid(kLinkRequest.size()).chopped(1)));
  }
}

void ShowRequestServer::showWindow() {
  Q_EMIT showRequested();
  // The pointer also turns null when the window is destroyed, so a later request waits for the
  // next window.
  if (!_window) {
    _pending = true;
    return;
  }
  _pending = false;
  showNormalAndActivate(_window);
}

void showNormalAndActivate(QWidget* window) {
  setWindowVisible(true);
  window->showNormal();
  window->raise();
  window->activateWindow();
}

}  // namespace mervo
