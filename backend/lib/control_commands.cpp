/*
 * Turns one line of text into a call on the backend and its outcome into one line of reply. The
 * line is split at blanks, the first word picks the command, and the number of words is checked
 * before any is used. Procedure and status names are resolved before the backend is touched, so a
 * command refused with "error ..." has changed nothing. Nothing is remembered between calls.
 */
#include "control_commands.h"

#include "local_backend.h"

#include <array>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace mervo::backend {

namespace {

// Names must match exactly, in capitals. OK is not in the table, so it cannot be armed as a
// failure.
std::optional<grpc::StatusCode> statusCodeNamed(const std::string& name) {
  using C = grpc::StatusCode;
  static constexpr std::array<std::pair<const char*, C>, 16> kCodes{{
      {"CANCELLED", C::CANCELLED},
      {"UNKNOWN", C::UNKNOWN},
      {"INVALID_ARGUMENT", C::INVALID_ARGUMENT},
      {"DEADLINE_EXCEEDED", C::DEADLINE_EXCEEDED},
      {"NOT_FOUND", C::NOT_FOUND},
      {"ALREADY_EXISTS", C::ALREADY_EXISTS},
      {"PERMISSION_DENIED", C::PERMISSION_DENIED},
      {"RESOURCE_EXHAUSTED", C::RESOURCE_EXHAUSTED},
      {"FAILED_PRECONDITION", C::FAILED_PRECONDITION},
      {"ABORTED", C::ABORTED},
      {"OUT_OF_RANGE", C::OUT_OF_RANGE},
      {"UNIMPLEMENTED", C::UNIMPLEMENTED},
      {"INTERNAL", C::INTERNAL},
      {"UNAVAILABLE", C::UNAVAILABLE},
      {"DATA_LOSS", C::DATA_LOSS},
      {"UNAUTHENTICATED", C::UNAUTHENTICATED},
  }};
  for (const auto& [text, code] : kCodes) {
    if (name == text) return code;
  }
  return std::nullopt;
}

// The whole path of a procedure given by name or path; none for an unknown one.
std::optional<std::string> procedurePath(const std::string& name) {
  // Accepts the full path or the part after its last slash: "GetCompanyInfo" finds
  // "/net.mervo.pb.CompanyService/GetCompanyInfo". If two services share a method name, the first
  // in the list wins and the other needs its full path.
  for (const std::string& path : LocalBackend::procedures()) {
    if (path == name) return path;
    const auto slash = path.rfind('/');
    if (path.compare(slash + 1, std::string::npos, name) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace

std::string runControlCommand(LocalBackend& backend, const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // Also covers a line of blanks, and has to come before words[0] is read.
  if (words.empty()) return "error empty command";
  const std::string& command = words[0];
  if (command == "fail-once" || command == "fail-always") {
    // The count includes the command itself, so 3 means two arguments; surplus words are refused
    // rather than ignored.
    if (words.size() != 3) return "error usage: " + command + " PROCEDURE CODE";
    // Both arguments are resolved before anything is armed, and the reply repeats the full path,
    // which shows what a short name was resolved to.
    const auto path = procedurePath(words[1]);
    if (!path) return "error unknown procedure " + words[1];
    const auto code = statusCodeNamed(words[2]);
    if (!code) return "error unknown status code " + words[2];
    if (command == "fail-once") {
      // The two commands differ in the backend call, scriptOnce or script, and in the message
      // text, which lets a test tell from the failure which one answered.
      backend.scriptOnce(*path, Answer::failure(*code, "Failed once as the test asked"));
    } else {
      backend.script(*path, Answer::failure(*code, "Failed as the test asked"));
    }
    return "armed " + *path;
  }
  // These three take a procedure and nothing else, so they share the checks; "clear" returns early
  // because its reply is not "armed".
  if (command == "hold-once" || command == "cut-once" || command == "clear") {
    if (words.size() != 2) return "error usage: " + command + " PROCEDURE";
    const auto path = procedurePath(words[1]);
    if (!path) return "error unknown procedure " + words[1];
    if (command == "clear") {
      backend.clearScripts(*path);
      return "cleared " + *path;
    }
    if (command == "hold-once") {
      // Nobody gives the held call an answer: it ends with the client or after the hold.
      backend.scriptOnce(
          *path, Answer::holdFor(
                     std::make_shared<HeldAnswer>(), std::chrono::minutes(1),
                     Answer::failure(grpc::StatusCode::UNAVAILABLE, "Held as the test asked")));
    } else {
      Answer cut = Answer::dropped();
      cut.afterHandler = true;
      backend.scriptOnce(*path, std::move(cut));
    }
    return "armed " + *path;
  }
  if (command == "expire-tokens") {
    if (words.size() != 1) return "error usage: expire-tokens";
    return "expired " + std::to_string(backend.expireTokens());
  }
  if (command == "pollers") {
    if (words.size() != 1) return "error usage: pollers";
    return "pollers " + std::to_string(backend.pollingDevices());
  }
  if (command == "held-polls") {
    // The account is handed on as typed; unlike a procedure name it is not looked up here.
    if (words.size() != 2) return "error usage: held-polls ACCOUNT";
    return "held-polls " + std::to_string(backend.heldPolls(words[1]));
  }
  if (command == "scripts-left") {
    if (words.size() != 2) return "error usage: scripts-left PROCEDURE";
    const auto path = procedurePath(words[1]);
    if (!path) return "error unknown procedure " + words[1];
    return "scripts-left " + std::to_string(backend.scriptsOnceLeft(*path));
  }
  // Each known command has returned above, so only an unknown first word gets here.
  return "error unknown command " + command;
}

}  // namespace mervo::backend
