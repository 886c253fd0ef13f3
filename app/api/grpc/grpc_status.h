// The text form of a call's final status, as logs and the error rules read it.
#pragma once

#include <QString>

namespace grpc {
class Status;
}

namespace mervo {

// "UNAVAILABLE: <the status message>"; the server's message is kept unchanged.
QString grpcStatusText(const grpc::Status& status);

}  // namespace mervo
