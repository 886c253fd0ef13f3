// Helpers shared by the wire schema tests.
#pragma once

#include <QByteArray>

#include <google/protobuf/message.h>

#include <initializer_list>
#include <string>

namespace mervo::test {

inline QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray out;
  for (const int v : values) out.append(char(v));
  return out;
}

inline std::string hexOf(const QByteArray& bytes) {
  return bytes.toHex(' ').toUpper().toStdString();
}

// Sets every field of the message (every oneof ends on its last member) with values that are
// not defaults: high unsigned numbers, the last value of each enum, two elements per list and
// map. Nested messages are filled down to the given depth.
void fillAllFields(google::protobuf::Message& message, int depth = 3);

}  // namespace mervo::test
