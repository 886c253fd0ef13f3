// The contact look-ups the engine and the message codec read, over the contacts table and the
// user service, for as long as the application library installs none of its own.
#pragma once

namespace mervo::driver {

// Installs each of the two only where none is installed.
void installContactLookupsWhereMissing();

}  // namespace mervo::driver
