// The commands a test gives the backend program on its standard input, one per line, while it
// runs: a call that fails once at a point the test chooses, which no program option can time.
//
//   fail-once PROCEDURE CODE   the next call of PROCEDURE fails with the gRPC status CODE
//                              (such as UNAVAILABLE); answers "armed <path>"
//   fail-always PROCEDURE CODE every later call fails so, until cleared; answers "armed <path>"
//   hold-once PROCEDURE        the next call is held unanswered and takes no effect (after a
//                              minute it fails UNAVAILABLE); answers "armed <path>"
//   cut-once PROCEDURE         the next call takes effect, then its connection is cut before
//                              the answer; answers "armed <path>"
//   clear PROCEDURE            drops the scripts of PROCEDURE; answers "cleared <path>"
//   scripts-left PROCEDURE     answers "scripts-left N": one-time answers not yet used
//   expire-tokens              ends every access token now; answers "expired N"
//   pollers                    answers "pollers N": the devices that polled since the start
//   held-polls ACCOUNT         answers "held-polls N": the account's polls held now
//
// PROCEDURE is a procedure's name ("ConfirmMessageDownloaded") or its whole path. A bad line
// answers "error <why>".
#pragma once

#include <string>

namespace mervo::backend {

class LocalBackend;

std::string runControlCommand(LocalBackend& backend, const std::string& line);

}  // namespace mervo::backend
