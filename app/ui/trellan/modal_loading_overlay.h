// The "loading" dialog over the whole window while an item is fetched, and the one routine every
// screen of the module opens an item with behind it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace mervo::trellan {

inline const QString kModalLoadingOverlayRoute = QStringLiteral("modalLoadingOverlay");

// The overlay's box: a small progress circle beside "Wird geladen…".
QWidget* modalLoadingOverlay();

// Shows the overlay on the root navigator (a tap outside and the back action leave it) without
// waiting; close() removes it once, only while it is the top route.
class LoadingOverlayHandle {
 public:
  void show();
  void close();
  bool closed() const { return _closed; }

 private:
  bool _shown = false;
  bool _closed = false;
};

// The text form of a failure: ApiException's toString, the module's errors' message, else what().
QString failureText(std::exception_ptr error);

// What a fetch hands back: how to show the item it fetched.
using ShowItem = std::function<void()>;
using ItemFetch = std::function<QCoro::Task<ShowItem>()>;

// Overlay shown; the item fetched; nothing more when `screen` is gone; the overlay closed, then
// the item shown; a failure of either reported as `failurePrefix` and its text form in a snack
// bar for 4 seconds while `screen` lives; the overlay always closed at the end.
QCoro::Task<> openItemBehindOverlay(QPointer<QWidget> screen, QString failurePrefix,
                                    ItemFetch fetch);

}  // namespace mervo::trellan
