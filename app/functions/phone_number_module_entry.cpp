// The phone number module: everything the library asks of libphonenumber.
#include "functions/phone_number_module.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <exception>
#include <set>

namespace mervo {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Turns the parser's error code into the text that validate() puts in its verdict.
std::string parseErrorName(PhoneNumberUtil::ErrorType error) {
  switch (error) {
    case PhoneNumberUtil::NO_PARSING_ERROR:
      return "NO_PARSING_ERROR";
    case PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR:
      return "INVALID_COUNTRY_CODE_ERROR";
    case PhoneNumberUtil::NOT_A_NUMBER:
      return "NOT_A_NUMBER";
    case PhoneNumberUtil::TOO_SHORT_AFTER_IDD:
      return "TOO_SHORT_AFTER_IDD";
    case PhoneNumberUtil::TOO_SHORT_NSN:
      return "TOO_SHORT_NSN";
    case PhoneNumberUtil::TOO_LONG_NSN:
      return "TOO_LONG_NSN";
  }
  // The switch has no default, so a code it does not list ends here with its number.
  return "error " + std::to_string(int(error));
}

std::vector<PhoneNumberMatch> findNumbers(const std::string& utf8, const std::string& region) {
  std::vector<PhoneNumberMatch> found;
  PhoneNumberMatcher matcher(utf8, region);
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  while (matcher.HasNext()) {
    // Unqualified, the name would mean this namespace's own struct, which is filled from the
    // library's match below.
    i18n::phonenumbers::PhoneNumberMatch match;
    if (!matcher.Next(&match)) break;
    PhoneNumberMatch number;
    number.start = std::size_t(match.start());
    number.written = match.raw_string();
    util.Format(match.number(), PhoneNumberUtil::E164, &number.e164);
    found.push_back(std::move(number));
  }
  return found;
}

void warmUp() {
  // Empty text holds no number, so the answer of HasNext() is of no interest; the call is made for
  // its side effect alone.
  PhoneNumberMatcher matcher("", "ZZ");
  matcher.HasNext();
}

// A number that parses but is not valid gives false without an error. The difference matters to
// ovIsValidPhone, which turns to its digit pattern only when an error is set.
PhoneNumberVerdict validate(const std::string& international) {
  try {
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    // The number carries its "+" and country code, so the default region does not matter.
    const auto error = util.Parse(international, "ZZ", &parsed);
    if (error != PhoneNumberUtil::NO_PARSING_ERROR) return {false, parseErrorName(error)};
    return {util.IsValidNumber(parsed), std::nullopt};
  } catch (const std::exception& e) {
    // Exceptions become error text here, since the caller reaches this function through a plain
    // function pointer and expects a verdict.
    return {false, std::string(e.what())};
  }
}

std::vector<PhoneRegion> regions() {
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  // The set hands the regions over sorted by code, so the resulting list has a stable order.
  std::set<std::string> supported;
  util.GetSupportedRegions(&supported);
  std::vector<PhoneRegion> all;
  all.reserve(supported.size());
  for (const std::string& region : supported) {
    PhoneRegion row{region, util.GetCountryCodeForRegion(region), {}};
    // Several regions can share a calling code: for CA the code is 1 and the main region is US.
    util.GetRegionCodeForCountryCode(row.callingCode, &row.mainRegion);
    all.push_back(std::move(row));
  }
  return all;
}

// The initialisers follow the member order of PhoneNumberModule. The table has static storage, so
// the pointer handed out below stays good while the module is loaded.
constexpr PhoneNumberModule kModule{&findNumbers, &warmUp, &validate, &regions};

}  // namespace
}  // namespace mervo

// C linkage keeps the symbol name unmangled, so it matches the string phoneNumberModule() looks
// up.
extern "C" const mervo::PhoneNumberModule* mervo_phone_number_module() {
  return &mervo::kModule;
}
