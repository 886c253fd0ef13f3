#pragma once

#include <QString>
#include <QStringList>

#include <google/protobuf/repeated_field.h>

#include <string>

namespace mervo {

// A wire message's repeated string field as texts.
inline QStringList pbTexts(const google::protobuf::RepeatedPtrField<std::string>& values) {
  QStringList list;
  list.reserve(values.size());
  for (const auto& value : values) list << QString::fromStdString(value);
  return list;
}

}  // namespace mervo
