// The commands a test gives the backend program on its standard input, one per line, while it
// runs: a call that fails once at a point the test chooses, which no program option can time.
//
//   fail-once PROCEDURE CODE   the next call of PROCEDURE fails with the gRPC status CODE
//                              (such as UNAVAILABLE); answers "armed <path>"
//   scripts-left PROCEDURE     answers "scripts-left N": one-time answers not yet used
//
// PROCEDURE is a procedure's name ("ConfirmMessageDownloaded") or its whole path. A bad line
// answers "error <why>".
#pragma once

#include <string>

namespace mervo::backend {

class LocalBackend;

std::string runControlCommand(LocalBackend& backend, const std::string& line);

}  // namespace mervo::backend
