// The contact look-ups the model, the message codec and the engine read, over the contacts table
// and the user service, for as long as the application library installs none of its own (the
// contact manager's). Only what the scenarios reach: no trust levels, no private index, no
// blocked users.
#pragma once

namespace mervo::driver {

// Installs each of the three only where none is installed.
void installContactLookupsWhereMissing();

}  // namespace mervo::driver
