/*
 * Holds one installed pointer for each kind of port; install() sets it and current() returns it,
 * null until then.
 */
#include "ui/contacts/contact_ports.h"

namespace mervo {
namespace {

// Each port type gets its own static slot, returned by reference so install() can write it. The
// pointer is not owned: installing another deletes nothing.
template <typename Port>
Port*& installedContactPort() {
  static Port* port = nullptr;
  return port;
}

}  // namespace

ContactMuteActions* ContactMuteActions::current() {
  return installedContactPort<ContactMuteActions>();
}
void ContactMuteActions::install(ContactMuteActions* actions) {
  installedContactPort<ContactMuteActions>() = actions;
}

ChatNotificationPages* ChatNotificationPages::current() {
  return installedContactPort<ChatNotificationPages>();
}
void ChatNotificationPages::install(ChatNotificationPages* pages) {
  installedContactPort<ChatNotificationPages>() = pages;
}

DesktopPasswordPages* DesktopPasswordPages::current() {
  return installedContactPort<DesktopPasswordPages>();
}
void DesktopPasswordPages::install(DesktopPasswordPages* pages) {
  installedContactPort<DesktopPasswordPages>() = pages;
}

}  // namespace mervo
