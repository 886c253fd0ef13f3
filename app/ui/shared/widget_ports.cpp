/*
 * Defines current() and install() for each listed port class through one macro, over a
 * function-local pointer that starts null, so current() returns null until something is installed;
 * install() keeps only the bare pointer and deletes nothing.
 */
#include "ui/shared/widget_ports.h"

namespace mervo {

#define MERVO_WIDGET_PORT(Type)    \
  namespace {                      \
  Type*& current##Type() {         \
    static Type* port = nullptr;   \
    return port;                   \
  }                                \
  }                                \
  Type* Type::current() {          \
    return current##Type();        \
  }                                \
  void Type::install(Type* port) { \
    current##Type() = port;        \
  }

MERVO_WIDGET_PORT(FileSharing)
MERVO_WIDGET_PORT(ChatLookup)
MERVO_WIDGET_PORT(AppearanceSettingsReset)
MERVO_WIDGET_PORT(InvitationLinks)
MERVO_WIDGET_PORT(ProfilePicturePicker)
MERVO_WIDGET_PORT(ChatAppearanceDialogs)

#undef MERVO_WIDGET_PORT

}  // namespace mervo
