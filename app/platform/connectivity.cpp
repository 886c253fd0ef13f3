/*
 * Reports which kinds of network connection are active by reading the system's interfaces afresh
 * on each check. Interfaces are filtered first, then mapped to a kind, and each kind is kept once
 * in the order it was first met. An installed replacement is used instead of this check and is not
 * owned, so it must outlive its use.
 */
#include "platform/connectivity.h"

#include <QNetworkInterface>
#include <QStringList>

#include <algorithm>

namespace mervo {
namespace {

// Up, running interfaces other than the loopback, by the kind Qt reads from the system.
class InterfaceConnectivity final : public Connectivity {
 public:
  std::vector<ConnectivityResult> checkConnectivity() override {
    std::vector<ConnectivityResult> kinds;
    const auto add = [&kinds](ConnectivityResult kind) {
      // Two wired interfaces and one wireless one give [ethernet, wifi], not three entries.
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    };
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
      const auto flags = interface.flags();
      if (!flags.testFlag(QNetworkInterface::IsUp) ||
          !flags.testFlag(QNetworkInterface::IsRunning) ||
          flags.testFlag(QNetworkInterface::IsLoopBack)) {
        continue;
      }
      switch (interface.type()) {
        case QNetworkInterface::Ethernet:
          add(ConnectivityResult::ethernet);
          break;
        case QNetworkInterface::Wifi:
          add(ConnectivityResult::wifi);
          break;
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee802154:
          add(ConnectivityResult::mobile);
          break;
        case QNetworkInterface::Virtual:
          add(ConnectivityResult::vpn);
          break;
        default:
          // Kinds without a case of their own, including those Qt cannot tell, still count as a
          // connection.
          add(ConnectivityResult::other);
          break;
      }
    }
    // Added only to an empty list, so none never appears beside another kind.
    if (kinds.empty()) kinds.push_back(ConnectivityResult::none);
    return kinds;
  }
};

Connectivity*& connectivityInstalled() {
  static Connectivity* connectivity = nullptr;
  return connectivity;
}

}  // namespace

Connectivity& Connectivity::instance() {
  if (connectivityInstalled()) return *connectivityInstalled();
  static InterfaceConnectivity platform;
  return platform;
}

void Connectivity::setInstanceForTests(Connectivity* connectivity) {
  connectivityInstalled() = connectivity;
}

// Keeps the order of the list; an empty list gives "[]".
QString connectivityText(const std::vector<ConnectivityResult>& kinds) {
  QStringList names;
  for (const auto kind : kinds) names << enumName(kind);
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace mervo
