/*
 * Answers whether translucent windows are blended with what lies under them. A fixed answer wins;
 * otherwise, on the xcb platform with support compiled in, the X server is asked who owns the
 * compositing manager's selection, and elsewhere the answer is true. The server's reply is not
 * stored, so a manager that starts or stops shows at the next call.
 */
#include "platform/window_compositing.h"

#include <QGuiApplication>

#if defined(MERVO_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace mervo {
namespace {

std::optional<bool>& fixedAnswer() {
  static std::optional<bool> answer;
  return answer;
}

#if defined(MERVO_HAVE_XCB) && QT_CONFIG(xcb)
// A compositing manager owns the selection "_NET_WM_CM_S<screen>" of the screen it composes.
bool x11Composited(xcb_connection_t* connection) {
  static constexpr char kSelection[] = "_NET_WM_CM_S0";
  // The 1 means "only if it exists": the query creates no atom, and a name nobody has interned
  // gives XCB_ATOM_NONE. The length is 13, without the terminating zero.
  const xcb_intern_atom_cookie_t atomCookie =
      xcb_intern_atom(connection, 1, sizeof(kSelection) - 1, kSelection);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  // xcb allocates its replies with malloc and leaves them to the caller, so the value is copied
  // out first.
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!owner) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}
#endif

}  // namespace

bool translucentWindowsComposited() {
  if (fixedAnswer()) return *fixedAnswer();
#if defined(MERVO_HAVE_XCB) && QT_CONFIG(xcb)
  // Only the xcb platform shows windows on that connection (offscreen may hold one for GL).
  const bool xcb = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
  if (auto* x11 = xcb ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    if (xcb_connection_t* connection = x11->connection()) return x11Composited(connection);
  }
#endif
  return true;
}

void setTranslucentWindowsComposited(std::optional<bool> answer) {
  fixedAnswer() = answer;
}

}  // namespace mervo
