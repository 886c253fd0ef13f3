/*
 * Derives avatar initials, finds mentions of the own account and builds member name lists. Account
 * and contacts come from the installed NameDirectory, or from an empty one until it is set, so the
 * helpers then find no mention and show placeholders. initialsFromName chooses the source text and
 * leaves the letters to initialsFromString. makeNameList takes its names from
 * nameForContactWithGuid for one to three members, but reads the directory itself for longer
 * lists.
 */
#include "functions/name_functions.h"

#include "functions/emoji.h"
#include "functions/locale_texts.h"
#include "functions/name_directory.h"
#include "functions/text_format.h"

#include <QStringView>

namespace mervo {

namespace {

const QString kHourglass = QStringLiteral(u"\u23F3");

class EmptyNameDirectory : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override { return std::nullopt; }
  std::optional<PersonNames> contactFromMemoryMap(const QString&) const override {
    return std::nullopt;
  }
};

std::shared_ptr<const NameDirectory>& installedDirectory() {
  static std::shared_ptr<const NameDirectory> directory;
  return directory;
}

bool isSpecialCharacter(QChar c) {
  // A view made from a character array ends at the first NUL, so the terminator does not belong to
  // the set.
  return QStringView(kInitialsSpecialCharacters).contains(c);
}

// The first code unit of a word, upper-cased (a lone surrogate stays as it is).
QString initialOf(const QString& word) {
  // The word must not be empty, since front() needs a character. Upper-casing can lengthen the
  // text: "ß" becomes "SS", which is why initialsFromString tests for size 1 before it looks for a
  // special character.
  return QString(word.front()).toUpper();
}

bool hasText(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

// Expects text that is already lower-cased and lowers only the name, so checkMention converts the
// message once for all its attempts.
std::optional<MentionRange> findMention(const QString& lowerText, const QString& searchText) {
  const QString needle = searchText.toLower();
  const qsizetype index = lowerText.indexOf(needle);
  if (index < 0) return std::nullopt;
  return MentionRange{index, needle.size()};
}

}  // namespace

// The reference to an installed directory holds only as long as that directory is owned;
// setInstance may release it.
const NameDirectory& NameDirectory::instance() {
  static const EmptyNameDirectory empty;
  const auto& installed = installedDirectory();
  return installed ? *installed : empty;
}

void NameDirectory::setInstance(std::shared_ptr<const NameDirectory> directory) {
  installedDirectory() = std::move(directory);
}

std::optional<QString> initialsFromString(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Single blanks only: two blanks in a row give an empty word.
  const QStringList words = text.trimmed().split(u' ');
  // Text made of blanks alone trims to nothing, and splitting that still gives one empty word, so
  // front() is valid here.
  if (words.front().isEmpty()) return std::nullopt;
  const QString first = initialOf(words.front());
  if (words.size() == 1) return first;
  if (words.back().isEmpty()) return first;
  QString second = initialOf(words.back());
  if (second.size() == 1 && isSpecialCharacter(second.front()) && words.size() > 2) {
    // "Eva Berg (Sales)": the second word gives the letter. An empty second word has none.
    if (words.at(1).isEmpty()) return first;
    second = initialOf(words.at(1));
  }
  // Still a special character when there are just two words, or when the second word starts with
  // one too: "Eva (Sales)" gives "E", while "Eva Berg (Sales)" gives "EB".
  if (second.size() == 1 && isSpecialCharacter(second.front())) return first;
  return first + second;
}

QString initialsFromName(const QString& name, const std::optional<QString>& first,
                         const std::optional<QString>& last) {
  QStringList parts;
  if (hasText(first)) parts << *first;
  if (hasText(last)) parts << *last;
  const QString joined = parts.join(u' ');
  std::optional<QString> initials;
  // A single character is too short to use: with the first name "E" and no last name, the name
  // parameter decides. It also decides when no word is left once emojis are stripped.
  if (joined.size() > 1) initials = initialsFromString(stripEmojis(joined));
  if (!initials) initials = initialsFromString(stripEmojis(name));
  return initials.value_or(QStringLiteral("  "));
}

// The attempts run in a fixed order and the first that succeeds wins, even if a later one would
// match earlier in the text. For the nickname "Eva Berg", first name "Eva" and last name "Berg"
// they are "@eva berg", "@eva", "@eva" again and "@eberg".
std::optional<MentionRange> checkMention(const QString& text) {
  const auto account = NameDirectory::instance().currentAccount();
  if (!account) return std::nullopt;
  const QString lowerText = text.toLower();

  if (hasText(account->nickname)) {
    QString search = u'@' + *account->nickname;
    if (auto range = findMention(lowerText, search)) return range;
    if (const qsizetype blank = search.indexOf(u' '); blank >= 0) {
      search.truncate(blank);
      if (auto range = findMention(lowerText, search)) return range;
    }
  }
  if (hasText(account->firstname)) {
    if (auto range = findMention(lowerText, u'@' + *account->firstname)) return range;
  }
  if (hasText(account->firstname) && hasText(account->lastname)) {
    const QString search = u'@' + account->firstname->left(1) + *account->lastname;
    if (auto range = findMention(lowerText, search)) return range;
  }
  return std::nullopt;
}

QStringList myMentionableNames() {
  QStringList names;
  const auto account = NameDirectory::instance().currentAccount();
  if (!account) return names;
  for (const auto* name : {&account->nickname, &account->firstname, &account->lastname}) {
    if (*name) names << **name;
  }
  return names;
}

QString nameForContactWithGuid(const QString& guid) {
  return nameForContactWithGuid(guid, NameDirectory::instance());
}

QString nameForContactWithGuid(const QString& guid, const NameDirectory& directory) {
  const auto account = directory.currentAccount();
  // The own GUID is tested first, so the account's name wins over a contact with the same GUID.
  if (account && account->guid == guid) {
    return account->currentNickname ? *account->currentNickname : tr(text_keys::you);
  }
  const auto contact = directory.contactFromMemoryMap(guid);
  if (contact && hasText(contact->currentNickname)) return *contact->currentNickname;
  return kHourglass;
}

QString makeNameList(const QStringList& guids) {
  return makeNameList(guids, NameDirectory::instance());
}

QString makeNameList(const QStringList& guids, const NameDirectory& directory) {
  const auto nameAt = [&](qsizetype i) { return nameForContactWithGuid(guids.at(i), directory); };
  switch (guids.size()) {
    case 1:
      return nameAt(0);
    case 2:
      return nameAt(0) + u' ' + tr(text_keys::stringListTwoEntriesAnd) + u' ' + nameAt(1);
    case 3:
      return nameAt(0) + QStringLiteral(", ") + nameAt(1) + u' ' +
             tr(text_keys::stringListMoreThanTwoEntriesAnd) + u' ' + nameAt(2);
    default:
      break;
  }
  // Reached with no GUIDs or with more than three. None gives an empty text; five give the names
  // of the first three and the number 5 - 3 = 2 for the others.
  const auto account = directory.currentAccount();
  QStringList names;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, guids.size()); ++i) {
    const auto contact = directory.contactFromMemoryMap(guids.at(i));
    // A GUID the directory does not hold is skipped, so fewer than three names may be listed.
    if (!contact) continue;
    const auto& name = (account && contact->guid == account->guid) ? account->currentNickname
                                                                   : contact->currentNickname;
    // A contact without a display name shows the hourglass, as everywhere else.
    names << (name ? *name : kHourglass);
  }
  QString list = names.join(QStringLiteral(", "));
  if (guids.size() > 3) {
    list += u' ' + formatTextOrUnfilled(tr(text_keys::moreThanThreeMembers),
                                        {qint64(guids.size() - 3)}, QStringLiteral("makeNameList"));
  }
  return list;
}

}  // namespace mervo
