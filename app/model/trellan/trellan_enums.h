// The module's enumerations with their numbers and labels. Position is the value's index;
// stored is the number of the stored JSON form, sent the number the server receives on a
// write, and the label what the screens show.
#pragma once

#include "functions/enum_names.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace mervo::trellan {

// The enumerator's own value is not the stored number: active is 0 as an enumerator but 1 when
// stored. Convert with storedNumber, sentNumber and fromStoredNumber, not with a cast.
enum class IdeaStatus { active, parked, obsolete };
enum class IdeaState { local_, intern, public_ };
enum class TaskStatus { none, planned, inProgress, done, cancelled };
// The trailing underscores are needed because `private` and `public` are C++ keywords.
enum class TrellanState { private_, public_ };
// Has no number table; roles travel as text through serviceText and trellanRoleFromApi.
enum class TrellanRole { nachhaltigkeitsmanagerin, mitarbeiterin, administrator };

// One line of an enum's table, tying the value to its two numbers and its label. The numbers are
// kept apart because they differ for some enums.
template <typename E>
struct TrellanEnumRow {
  E value;
  int stored;
  int sent;
  const char* label;  // UTF-8
};

// Declared without a body on purpose: an enum that has no specialisation fails TrellanNumberedEnum
// and is turned away at compile time.
template <typename E>
struct TrellanEnumTable;

template <>
struct TrellanEnumTable<IdeaStatus> {
  static constexpr auto rows = std::to_array<TrellanEnumRow<IdeaStatus>>({
      {IdeaStatus::active, 1, 1, "Aktiv"},
      {IdeaStatus::parked, 2, 2, "Geparkt"},
      {IdeaStatus::obsolete, 3, 3, "Obsolet"},
  });
};
template <>
struct TrellanEnumTable<IdeaState> {
  // local_ and intern are both sent as 2, so a sent number cannot be turned back into a state. The
  // label is split after its first letter, two UTF-8 bytes, because a hex escape takes every hex
  // digit that follows and would swallow the "ff" of the rest.
  static constexpr auto rows = std::to_array<TrellanEnumRow<IdeaState>>({
      {IdeaState::local_, 0, 2, "Lokaler Entwurf"},
      {IdeaState::intern, 1, 2, "Intern"},
      {IdeaState::public_, 2, 4,
       "\xC3\x96"
       "ffentlich"},
  });
};
template <>
struct TrellanEnumTable<TaskStatus> {
  static constexpr auto rows = std::to_array<TrellanEnumRow<TaskStatus>>({
      {TaskStatus::none, 0, 0, "Keine"},
      {TaskStatus::planned, 1, 1, "Geplant"},
      {TaskStatus::inProgress, 2, 2, "In Arbeit"},
      {TaskStatus::done, 3, 3, "Erledigt"},
      {TaskStatus::cancelled, 4, 4, "Abgebrochen"},
  });
};
template <>
struct TrellanEnumTable<TrellanState> {
  // The same number means different things in the two columns: 2 is public_ when stored but
  // private_ when sent. The label literal is split for the same reason as in IdeaState.
  static constexpr auto rows = std::to_array<TrellanEnumRow<TrellanState>>({
      {TrellanState::private_, 1, 2, "Intern"},
      {TrellanState::public_, 2, 4,
       "\xC3\x96"
       "ffentlich"},
  });
};

// Satisfied by an enum whose table specialisation has `rows`; the functions below rely on it to
// find their table.
template <typename E>
concept TrellanNumberedEnum = requires {
  TrellanEnumTable<E>::rows;
};

// Searches the rows by value, so their order does not have to match the enum. The reference points
// into a static table and stays valid. A value without a row gets the first row, which makes that
// row the fallback: for TaskStatus it is none.
template <TrellanNumberedEnum E>
const TrellanEnumRow<E>& trellanEnumRow(E value) {
  for (const auto& row : TrellanEnumTable<E>::rows) {
    if (row.value == value) return row;
  }
  return TrellanEnumTable<E>::rows.front();
}

// For JSON kept in stored form: IdeaState::public_ gives 2, where sentNumber gives 4.
template <TrellanNumberedEnum E>
int storedNumber(E value) {
  return trellanEnumRow(value).stored;
}
template <TrellanNumberedEnum E>
int sentNumber(E value) {
  return trellanEnumRow(value).sent;
}
template <TrellanNumberedEnum E>
QString label(E value) {
  // The labels are UTF-8 bytes and some are not plain ASCII, so they must be decoded as UTF-8.
  return QString::fromUtf8(trellanEnumRow(value).label);
}
// Takes the full 64-bit number, so a large input is compared as it is; cut to 32 bits, 4294967297
// would pass for 1. A number without a row gives nothing: 0 is unknown for IdeaStatus but is none
// for TaskStatus.
template <TrellanNumberedEnum E>
std::optional<E> fromStoredNumber(qint64 number) {
  for (const auto& row : TrellanEnumTable<E>::rows) {
    if (row.stored == number) return row.value;
  }
  return std::nullopt;
}
// The stored numbers joined by ", ", for the error of an unknown value.
template <TrellanNumberedEnum E>
QString supportedStoredNumbers() {
  QString text;
  for (const auto& row : TrellanEnumTable<E>::rows) {
    // The separator goes before each number except the first, so IdeaStatus gives "1, 2, 3".
    if (!text.isEmpty()) text += QStringLiteral(", ");
    text += QString::number(row.stored);
  }
  return text;
}

// The role's text as the server writes it ("Mitarbeiter:in").
QString serviceText(TrellanRole role);
// The trimmed text lower-cased and compared whole with each role's service text in table
// order; nothing for a missing or blank text and for a text no role has.
std::optional<TrellanRole> trellanRoleFromApi(const std::optional<QString>& text);

// "IdeaStatus.parked", "TrellanState.public_".
template <NamedEnum E>
requires(TrellanNumberedEnum<E> || std::is_same_v<E, TrellanRole>) QString toString(E value) {
  return enumLogText(value);
}

}  // namespace mervo::trellan

namespace mervo {

// These specialisations stand in namespace mervo because a template can only be specialised in a
// namespace that encloses it, and EnumInfo belongs to mervo. A new enumerator needs an entry here
// as well as a row in its number table.
template <>
struct EnumInfo<trellan::IdeaStatus> {
  static constexpr std::string_view typeName = "IdeaStatus";
  static constexpr auto entries = std::to_array<std::pair<trellan::IdeaStatus, std::string_view>>(
      {{trellan::IdeaStatus::active, "active"},
       {trellan::IdeaStatus::parked, "parked"},
       {trellan::IdeaStatus::obsolete, "obsolete"}});
};
template <>
struct EnumInfo<trellan::IdeaState> {
  static constexpr std::string_view typeName = "IdeaState";
  static constexpr auto entries = std::to_array<std::pair<trellan::IdeaState, std::string_view>>(
      {{trellan::IdeaState::local_, "local_"},
       {trellan::IdeaState::intern, "intern"},
       {trellan::IdeaState::public_, "public_"}});
};
template <>
struct EnumInfo<trellan::TaskStatus> {
  static constexpr std::string_view typeName = "TaskStatus";
  static constexpr auto entries = std::to_array<std::pair<trellan::TaskStatus, std::string_view>>(
      {{trellan::TaskStatus::none, "none"},
       {trellan::TaskStatus::planned, "planned"},
       {trellan::TaskStatus::inProgress, "inProgress"},
       {trellan::TaskStatus::done, "done"},
       {trellan::TaskStatus::cancelled, "cancelled"}});
};
template <>
struct EnumInfo<trellan::TrellanState> {
  static constexpr std::string_view typeName = "TrellanState";
  static constexpr auto entries = std::to_array<std::pair<trellan::TrellanState, std::string_view>>(
      {{trellan::TrellanState::private_, "private_"}, {trellan::TrellanState::public_, "public_"}});
};
// The names here are the C++ identifiers, such as "mitarbeiterin", and not the server's
// "Mitarbeiter:in", which comes from serviceText.
template <>
struct EnumInfo<trellan::TrellanRole> {
  static constexpr std::string_view typeName = "TrellanRole";
  static constexpr auto entries = std::to_array<std::pair<trellan::TrellanRole, std::string_view>>(
      {{trellan::TrellanRole::nachhaltigkeitsmanagerin, "nachhaltigkeitsmanagerin"},
       {trellan::TrellanRole::mitarbeiterin, "mitarbeiterin"},
       {trellan::TrellanRole::administrator, "administrator"}});
};

}  // namespace mervo
