// A number that changes whenever the current account changes (an account switch rebinds the
// table providers; clearing the current account). Work that spans awaits captures it with the
// account's GUID and stops when either changed, so that it never carries on in another
// account's database with its rows.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mervo {

class AccountGeneration {
 public:
  static quint64 current();
  // Called where the current account changes.
  static void advance();
};

// The current account as a piece of work found it.
struct AccountTicket {
  quint64 generation = 0;
  std::optional<QString> accountGuid;

  static AccountTicket capture();
  // The same account, and no switch since the capture.
  bool stillCurrent() const;
};

}  // namespace mervo
