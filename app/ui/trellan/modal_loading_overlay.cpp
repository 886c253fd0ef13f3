/*
 * Shows a loading box while a record is fetched and reports a failure in a snack bar.
 * openItemBehindOverlay drives it: it shows the overlay, awaits the fetch, closes the overlay and
 * then runs the returned handler. LoadingOverlayHandle serves a single opening, since its two
 * flags are not reset here. The text of a failure comes from failureText, which the list loads use
 * too.
 */
#include "ui/trellan/modal_loading_overlay.h"

#include "api/trellan/api_client.h"
#include "functions/async.h"
#include "functions/errors.h"
#include "ui/kernel/snack_bar.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <chrono>

namespace mervo::trellan {

QWidget* modalLoadingOverlay() {
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  auto* box = new RoundedTile(theme.cardBackground, 12);
  box->setObjectName(QStringLiteral("modalLoadingOverlay"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(24, 20, 24, 20);
  row->setSpacing(14);
  auto* progress = new CircularProgress(22, 2.5, box);
  row->addWidget(progress);
  auto* text = textLabel(QStringLiteral("Wird geladen…"), theme.text.bodyMedium, QFont::Normal,
                         theme.schemeOnSurface, box);
  text->setObjectName(QStringLiteral("overlayText"));
  text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  text->setMinimumWidth(0);
  // The Ignored policy drops the label's size hint, so the natural text width is set explicitly.
  text->setFixedWidth(text->sizeHint().width());
  row->addWidget(text);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

void LoadingOverlayHandle::show() {
  if (_shown) return;
  _shown = true;
  // The dialog's task runs detached, so show() returns at once instead of waiting until the dialog
  // is closed.
  runDetached(ui_functions::showPlatformAlertDialog(
                  false, [](Navigator*) { return modalLoadingOverlay(); }, nullptr,
                  kModalLoadingOverlayRoute),
              QStringLiteral("ModalLoadingOverlay"));
}

void LoadingOverlayHandle::close() {
  if (!_shown || _closed) return;
  _closed = true;
  Navigator* navigator = Navigator::root();
  // Popped only while the overlay is the current route; otherwise the pop would take away a
  // different page.
  if (navigator && navigator->currentRouteName() == kModalLoadingOverlayRoute) navigator->pop();
}

// The first matching handler wins, so the specific kinds stand before std::exception. The pointer
// must not be null, as rethrowing a null one is undefined.
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.toString();
  } catch (const MervoError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QCoro::Task<> openItemBehindOverlay(QPointer<QWidget> screen, QString failurePrefix,
                                    ItemFetch fetch) {
  LoadingOverlayHandle overlay;
  overlay.show();
  std::exception_ptr failure;
  try {
    QCoro::Task<ShowItem> task = fetch();
    ShowItem showItem = co_await std::move(task);
    // With the list gone, the fetched record is dropped and the handler is not run.
    if (!screen) {
      overlay.close();
      co_return;
    }
    // Closed before the handler, which may open a page: with that page on top, close() would no
    // longer find the overlay as the current route and would leave it in place.
    overlay.close();
    if (showItem) showItem();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && screen) {
    SnackBar::show(screen, failurePrefix + failureText(failure), std::chrono::seconds(4));
  }
  // Needed after a failed fetch; on the successful path the overlay is already closed and this
  // call does nothing.
  overlay.close();
}

}  // namespace mervo::trellan
