// The look check of every screenshot: what writeGrab runs on a grab before it writes it.
#pragma once

#include "support/ui/look_check.h"

namespace mervo::test {

// What a test says about its grab: the stand-ins it draws on purpose (by their names), and the
// rules the screen breaks on purpose, each with the screen's reason.
struct GrabOptions {
  QStringList standIns;
  QList<LookWaiver> waivers;
};

// A finding that a later change of its screen is to mend: the grabs it is seen in (a wildcard
// pattern of grab names), the finding's start ("<rule> <object>", wildcards allowed) and the
// change that takes it on.
struct KnownLookFinding {
  const char* grabs;
  const char* finding;
  const char* owner;
};
// The one list of them (known_look_findings.cpp).
const QList<KnownLookFinding>& knownLookFindings();

// Checks the grab `name`: fails the running test with each finding that is neither waived nor
// known (named, with what is wrong), and prints the waived and the known ones. False when the
// grab holds a stand-in the test did not name: such a grab is not written.
bool checkGrab(const QString& name, const LookInput& input, const GrabOptions& options);

}  // namespace mervo::test
