// People's names in texts: avatar initials, the mention of the own account and the short list
// of member names of the group status lines.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mervo {

class NameDirectory;

// Where a mention lies in the lower-cased text, in UTF-16 code units.
struct MentionRange {
  qsizetype start = 0;
  qsizetype length = 0;
  friend bool operator==(const MentionRange&, const MentionRange&) = default;
};

// The 30 characters that never serve as a second initial (a set, not a pattern).
inline constexpr char16_t kInitialsSpecialCharacters[] = u"[]{}()!@#$%^&*,.?:|<>;-_=+~\"'`";

// One or two capital letters from the first and last name, else from the name; two blanks
// when neither gives a letter.
QString initialsFromName(const QString& name, const std::optional<QString>& first = std::nullopt,
                         const std::optional<QString>& last = std::nullopt);
// The initials of one text: the first code unit of the first and of the last word, upper-cased.
std::optional<QString> initialsFromString(const QString& text);

// Where the text mentions the current account ("@" and its nickname or name); nothing without
// an account or a mention.
std::optional<MentionRange> checkMention(const QString& text);
// The current account's nickname, first name and last name, each when present.
QStringList myMentionableNames();

// The display name of an account GUID: the own account's, a known contact's, else "⏳".
QString nameForContactWithGuid(const QString& guid);
QString nameForContactWithGuid(const QString& guid, const NameDirectory& directory);
// Up to three names joined as the catalogue says ("Eva, Ben and Carl", "... and 2 others").
QString makeNameList(const QStringList& guids);
QString makeNameList(const QStringList& guids, const NameDirectory& directory);

}  // namespace mervo
