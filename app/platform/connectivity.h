// The kinds of network connection that are active now, for decisions such as "download only on
// wifi or a wired network".
#pragma once

#include "functions/enum_names.h"

#include <QString>

#include <memory>
#include <vector>

namespace mervo {

enum class ConnectivityResult { wifi, ethernet, mobile, vpn, bluetooth, other, none };

template <>
struct EnumInfo<ConnectivityResult> {
  using C = ConnectivityResult;
  static constexpr std::string_view typeName = "ConnectivityResult";
  static constexpr auto entries = std::to_array<std::pair<C, std::string_view>>({
      {C::wifi, "wifi"},
      {C::ethernet, "ethernet"},
      {C::mobile, "mobile"},
      {C::vpn, "vpn"},
      {C::bluetooth, "bluetooth"},
      {C::other, "other"},
      {C::none, "none"},
  });
};

class Connectivity {
 public:
  virtual ~Connectivity() = default;
  // Each active kind once; [none] when nothing is up.
  virtual std::vector<ConnectivityResult> checkConnectivity() = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static Connectivity& instance();
  static void setInstanceForTests(Connectivity* connectivity);
};

// "[wifi, ethernet]"
QString connectivityText(const std::vector<ConnectivityResult>& kinds);

}  // namespace mervo
