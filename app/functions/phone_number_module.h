// libphonenumber, with the abseil libraries it brings, is a module of its own beside the library:
// loaded in a worker once the first frame is painted (or on first use), so that its libraries and
// initialisers stay off the program's start. The library reaches it only through this table.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mervo {

// A number found in a text.
struct PhoneNumberMatch {
  std::size_t start = 0;  // in UTF-8 bytes of the text searched
  std::string written;    // as it stands in the text
  std::string e164;       // "+" and the digits
};

struct PhoneNumberVerdict {
  bool valid = false;
  std::optional<std::string> error;  // the parser's error name, or what it threw
};

// A region the numbering plan knows, with its calling code and that code's main region.
struct PhoneRegion {
  std::string region;
  int callingCode = 0;
  std::string mainRegion;
};

struct PhoneNumberModule {
  std::vector<PhoneNumberMatch> (*findNumbers)(const std::string& utf8, const std::string& region);
  // The first matcher compiles the patterns every later one shares.
  void (*warmUp)();
  // An international number ("+", country code and number); never throws.
  PhoneNumberVerdict (*validate)(const std::string& international);
  std::vector<PhoneRegion> (*regions)();
};

// Loads the module on the first call (from any thread); null, with the reason in `error`, when
// it cannot be loaded. The module stays loaded.
const PhoneNumberModule* phoneNumberModule(QString* error = nullptr);
// Starts loading it in a worker, once.
void preloadPhoneNumberModule();

}  // namespace mervo

// The module's only export.
extern "C" const mervo::PhoneNumberModule* mervo_phone_number_module();
