// The runtime's host-name lookup.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class HostLookup {
 public:
  virtual ~HostLookup() = default;
  // The addresses (of any family) of the host, as text; empty when it has none. A failed
  // lookup throws MervoError.
  virtual QCoro::Task<QStringList> lookup(QString host) = 0;

  static HostLookup& instance();
  // nullptr restores the platform's lookup.
  static void setInstanceForTests(std::shared_ptr<HostLookup> lookup);
};

}  // namespace mervo
