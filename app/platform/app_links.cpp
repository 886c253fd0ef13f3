/*
 * Passes links on to whoever is connected to linkReceived and keeps them in _pending while nobody
 * is. Connecting a listener runs connectNotify, which queues deliverPending for the event loop.
 * The static helpers pick the links out of a command line by their scheme.
 */
#include "platform/app_links.h"

#include "build_settings.h"

#include <QMetaMethod>
#include <QUrl>

namespace mervo {

AppLinks& AppLinks::instance() {
  static AppLinks links;
  return links;
}

void AppLinks::deliver(const QString& link) {
  if (!listened()) {
    _pending << link;
    return;
  }
  Q_EMIT linkReceived(link);
}

bool AppLinks::listened() const {
  return isSignalConnected(QMetaMethod::fromSignal(&AppLinks::linkReceived));
}

void AppLinks::connectNotify(const QMetaMethod& signal) {
  if (signal != QMetaMethod::fromSignal(&AppLinks::linkReceived) || _pending.isEmpty()) return;
  // Not from inside connect(): the listener's own set-up finishes first.
  QMetaObject::invokeMethod(this, &AppLinks::deliverPending, Qt::QueuedConnection);
}

void AppLinks::deliverPending() {
  // The listener may have gone between the queuing and this call; the links then stay for the next
  // one.
  if (!listened()) return;
  // Emptied before the first emit, so a listener that comes back into this object can neither get
  // a link twice nor change the list being walked.
  const QStringList pending = std::exchange(_pending, {});
  for (const QString& link : pending) Q_EMIT linkReceived(link);
}

bool AppLinks::isLink(const QString& argument) {
  // A line break would split the hand-over's line; no link of ours has one.
  if (argument.contains(QLatin1Char('\n')) || argument.contains(QLatin1Char('\r'))) return false;
  const QUrl url(argument, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = QUrl(QString::fromUtf8(build_settings::kInvitationLinkBase)).scheme();
  return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

QStringList AppLinks::linksIn(const QStringList& arguments) {
  QStringList links;
  for (const QString& argument : arguments) {
    if (isLink(argument)) links << argument;
  }
  return links;
}

}  // namespace mervo
