/*
 * Turns a status into "<name>: <message>" by using its numeric code as an index into a table of
 * names.
 */
#include "api/grpc/grpc_status.h"

#include <grpcpp/support/status.h>

#include <iterator>

namespace mervo {

QString grpcStatusText(const grpc::Status& status) {
  // The order must follow the values of grpc::StatusCode, from OK = 0 to UNAUTHENTICATED = 16; a
  // name out of place would mislabel every code after it.
  static const char* const kNames[] = {"OK",
                                       "CANCELLED",
                                       "UNKNOWN",
                                       "INVALID_ARGUMENT",
                                       "DEADLINE_EXCEEDED",
                                       "NOT_FOUND",
                                       "ALREADY_EXISTS",
                                       "PERMISSION_DENIED",
                                       "RESOURCE_EXHAUSTED",
                                       "FAILED_PRECONDITION",
                                       "ABORTED",
                                       "OUT_OF_RANGE",
                                       "UNIMPLEMENTED",
                                       "INTERNAL",
                                       "UNAVAILABLE",
                                       "DATA_LOSS",
                                       "UNAUTHENTICATED"};
  const int code = static_cast<int>(status.error_code());
  // A code outside the table is written as its number: 14 gives "UNAVAILABLE", 17 gives "17". With
  // an empty message the text still ends in ": ".
  const QString name = code >= 0 && code < int(std::size(kNames))
                           ? QString::fromLatin1(kNames[code])
                           : QString::number(code);
  return name + QStringLiteral(": ") + QString::fromStdString(status.error_message());
}

}  // namespace mervo
