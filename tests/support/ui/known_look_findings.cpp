// What the look check finds in today's screenshots that a later change of the screen is to
// mend: one line per finding, so that the list shrinks as the screens are done. A finding of a
// grab that is not listed here fails its test.
#include "support/ui/grab_check.h"

namespace mervo::test {

const QList<KnownLookFinding>& knownLookFindings() {
  static const QList<KnownLookFinding> known{};
  return known;
}

}  // namespace mervo::test
