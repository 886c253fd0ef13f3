// One name table per enum. Names are a stored format: renaming a value changes stored data.
//
// Declare a table next to the enum:
//   template <> struct EnumInfo<GuidType> {
//     static constexpr std::string_view typeName = "GuidType";
//     static constexpr auto entries = std::to_array<std::pair<GuidType, std::string_view>>({
//         {GuidType::none, "none"}, {GuidType::account, "account"}});
//   };
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mervo {

template <typename E>
struct EnumInfo;

template <typename E>
concept NamedEnum = requires {
  EnumInfo<E>::typeName;
  EnumInfo<E>::entries;
};

// The value's name, for example "privateMessage"; empty for a value without a name.
template <NamedEnum E>
QString enumName(E value) {
  for (const auto& [entry, name] : EnumInfo<E>::entries) {
    if (entry == value) return QString::fromLatin1(name.data(), qsizetype(name.size()));
  }
  return {};
}

template <NamedEnum E>
std::optional<E> enumFromName(QStringView name) {
  for (const auto& [entry, entryName] : EnumInfo<E>::entries) {
    if (name == QLatin1StringView(entryName.data(), qsizetype(entryName.size()))) return entry;
  }
  return std::nullopt;
}

// The log form "Type.value", for example "GuidType.privateMessage".
template <NamedEnum E>
QString enumLogText(E value) {
  const auto& type = EnumInfo<E>::typeName;
  return QString::fromLatin1(type.data(), qsizetype(type.size())) + QLatin1Char('.') +
         enumName(value);
}

// All values in declaration order.
template <NamedEnum E>
constexpr auto enumValues() {
  std::array<E, EnumInfo<E>::entries.size()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = EnumInfo<E>::entries[i].first;
  return values;
}

}  // namespace mervo
