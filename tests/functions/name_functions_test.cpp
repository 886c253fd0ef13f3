/*
 * Checks how initials, mentions and display names are derived from a person's names. The initials
 * functions work on their arguments alone, while the others look up the account and contacts in
 * the current NameDirectory. NamesTest therefore installs a new FakeDirectory before each test,
 * which the test fills through setAccount and addContact, and takes it out again afterwards. The
 * name list test also swaps the current text catalogue, which the fixture does not reset.
 */
#include "functions/name_functions.h"
#include "functions/locale_texts.h"
#include "functions/name_directory.h"

#include <gtest/gtest.h>

#include <map>

namespace mervo::name_functions_test {
namespace {

QString u16(const char16_t* text) {
  return QString::fromUtf16(text);
}

// In-memory directory whose public members the tests fill directly. With account unset it stands
// for having no own account.
class FakeDirectory : public NameDirectory {
 public:
  std::optional<PersonNames> account;
  std::map<QString, PersonNames> contacts;

  std::optional<PersonNames> currentAccount() const override { return account; }
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    const auto it = contacts.find(guid);
    if (it == contacts.end()) return std::nullopt;
    return it->second;
  }
};

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<FakeDirectory>();
    NameDirectory::setInstance(directory);
  }
  // The instance is shared by the whole process, so the fake must not stay installed for tests
  // that do not use this fixture.
  void TearDown() override { NameDirectory::setInstance(nullptr); }

  // The nickname fills two members, the second and the last, so a test cannot set them apart here.
  void setAccount(std::optional<QString> nickname, std::optional<QString> first,
                  std::optional<QString> last) {
    directory->account = PersonNames{QStringLiteral("0:{own}"), nickname, first, last, nickname};
  }
  // A name of nullopt makes a contact that exists but has no name, which differs from a GUID that
  // was never added. Adding the same GUID again replaces the entry.
  void addContact(const QString& guid, std::optional<QString> name) {
    directory->contacts[guid] = PersonNames{guid, name, std::nullopt, std::nullopt, name};
  }

  std::shared_ptr<FakeDirectory> directory;
};

TEST(Initials, FromString) {
  struct Case {
    const char16_t* text;
    std::optional<const char16_t*> expected;
  };
  // The initials come from the first and the last word, so "maria" is passed over, and a bracketed
  // ending does not count as a word. Taking one code unit means that U+1D400 yields only its high
  // surrogate, 0xD835.
  const Case cases[] = {
      {u"eva maria berg", u"EB"},
      {u"Eva Berg (Sales)", u"EB"},
      {u"Eva (Sales)", u"E"},
      {u"eva", u"E"},
      {u"  eva berg  ", u"EB"},
      // Two blanks give an empty last word, so only the first initial.
      {u"Eva  ", u"E"},
      {u"Eva Berg  x", u"EX"},
      {u"Eva  Berg", u"EB"},
      {u"Eva ", u"E"},
      // The second word is empty: no letter there.
      {u"Eva  (Sales)", u"E"},
      {u"Eva Berg #", u"EB"},
      {u"Eva - (x)", u"E"},
      {u"", std::nullopt},
      {u"   ", std::nullopt},
      // The first code unit, not the grapheme.
      {u"E\u0301lise Berg", u"EB"},
      {u"\U0001D400bc", u"\xD835"},
      {u"\u00E9va \u00FCber", u"\u00C9\u00DC"},
      {u"1eva 2berg", u"12"},
  };
  for (const auto& c : cases) {
    const auto result = initialsFromString(u16(c.text));
    if (c.expected) {
      // Stops here on a missing result, since the next line dereferences it.
      ASSERT_TRUE(result.has_value()) << u16(c.text).toStdString();
      EXPECT_EQ(*result, u16(*c.expected)) << u16(c.text).toStdString();
    } else {
      EXPECT_FALSE(result.has_value()) << u16(c.text).toStdString();
    }
  }
}

TEST(Initials, FromName) {
  // First and last name go before the name in the first argument, which is used only when they
  // give nothing usable.
  EXPECT_EQ(initialsFromName(QStringLiteral("Nick Name"), QStringLiteral("Eva")), "E");
  EXPECT_EQ(initialsFromName(QStringLiteral("x"), QStringLiteral("Eva"), QStringLiteral("Berg")),
            "EB");
  // An emoji-only first name: the joined text strips to nothing, the name is used.
  EXPECT_EQ(initialsFromName(QStringLiteral("ben miller"), u16(u"\U0001F600\U0001F601")), "BM");
  // A one-unit joined text is skipped.
  EXPECT_EQ(initialsFromName(QStringLiteral("ben"), QStringLiteral("E")), "B");
  // With no initials to be had, the result is two blanks and not an empty string.
  EXPECT_EQ(initialsFromName(u16(u"\U0001F600")), "  ");
  EXPECT_EQ(initialsFromName(QString()), "  ");
  // A last name alone is enough to win over the first argument: B, not E.
  EXPECT_EQ(initialsFromName(QStringLiteral("Eva"), QString(), QStringLiteral("Berg")), "B");
}

TEST_F(NamesTest, CheckMention) {
  EXPECT_FALSE(checkMention(QStringLiteral("@ben hi")).has_value());
  setAccount(QStringLiteral("Ben Miller"), QStringLiteral("Benjamin"), QStringLiteral("Miller"));
  struct Case {
    const char16_t* text;
    std::optional<MentionRange> expected;
  };
  // A range is the start and the length, with the "@" counted in both: in "hi @Ben Miller!" it
  // starts at 3 and spans 1 + 10 = 11 units. "@bmiller" matches as first letter plus last name,
  // but the cut-off "@bmill" does not.
  const Case cases[] = {
      {u"hi @Ben Miller!", MentionRange{3, 11}},
      {u"hi @BEN, ok", MentionRange{3, 4}},
      {u"ask @benjamin", MentionRange{4, 4}},  // the nickname's first word comes first
      {u"ask @bmiller", MentionRange{4, 8}},
      {u"ask ben", std::nullopt},
      {u"@bmill", std::nullopt},
      // Positions in UTF-16 code units, after an emoji.
      {u"\U0001F600 @ben", MentionRange{3, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkMention(u16(c.text)), c.expected) << u16(c.text).toStdString();
  }
  setAccount(std::nullopt, QStringLiteral("Eva"), QStringLiteral("Berg"));
  EXPECT_EQ(checkMention(QStringLiteral("to @eberg")), (MentionRange{3, 6}));
  EXPECT_EQ(checkMention(QStringLiteral("to @Eva")), (MentionRange{3, 4}));
  // Empty names must not match a bare "@", and the last name by itself is not a mention.
  setAccount(QString(), QString(), QStringLiteral("Berg"));
  EXPECT_FALSE(checkMention(QStringLiteral("@ @berg")).has_value());
}

TEST_F(NamesTest, MyMentionableNames) {
  EXPECT_TRUE(myMentionableNames().isEmpty());
  setAccount(QStringLiteral("Ben"), std::nullopt, QString());
  // A missing name is left out, but an empty one stays in the list.
  EXPECT_EQ(myMentionableNames(), (QStringList{"Ben", ""}));
  setAccount(QStringLiteral("Ben"), QStringLiteral("Benjamin"), QStringLiteral("Miller"));
  EXPECT_EQ(myMentionableNames(), (QStringList{"Ben", "Benjamin", "Miller"}));
}

TEST_F(NamesTest, NameForContactWithGuid) {
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{own}")), u16(u"\u23F3"));
  setAccount(std::nullopt, QStringLiteral("Eva"), std::nullopt);
  // A first name alone is not shown for the own account; it takes a nickname to replace "You".
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{own}")), "You");
  setAccount(QStringLiteral("Evi"), QStringLiteral("Eva"), std::nullopt);
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{own}")), "Evi");
  addContact(QStringLiteral("0:{ben}"), QStringLiteral("Ben"));
  addContact(QStringLiteral("0:{anon}"), std::nullopt);
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{ben}")), "Ben");
  // A contact without a name and an unknown GUID show the same sign.
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{anon}")), u16(u"\u23F3"));
  EXPECT_EQ(nameForContactWithGuid(QStringLiteral("0:{nobody}")), u16(u"\u23F3"));
}

// Translates two keys and hands the rest to the English texts. The %d is where the count of
// remaining members goes.
class GermanCatalogue : public TextCatalogue {
 public:
  QString text(QStringView key) const override {
    if (key == QStringView(text_keys::stringListTwoEntriesAnd)) return QStringLiteral("und");
    if (key == QStringView(text_keys::moreThanThreeMembers))
      return QStringLiteral("und %d weitere");
    return english(key);
  }
};

TEST_F(NamesTest, MakeNameList) {
  setAccount(QStringLiteral("Me"), std::nullopt, std::nullopt);
  for (const char* name : {"Eva", "Ben", "Carl", "Dora", "Emil"}) {
    addContact(QStringLiteral("0:{%1}").arg(name), QString::fromLatin1(name));
  }
  const auto g = [](const char* name) { return QStringLiteral("0:{%1}").arg(name); };
  // Up to three GUIDs are all named, with the waiting sign for an unknown one. Beyond that only
  // the first three are looked at and the rest is the total less three, so five GUIDs give "2
  // others".
  EXPECT_EQ(makeNameList({}), "");
  EXPECT_EQ(makeNameList({g("Eva")}), "Eva");
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben")}), "Eva and Ben");
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben"), g("Carl")}), "Eva, Ben and Carl");
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben"), g("nobody")}), u16(u"Eva, Ben and \u23F3"));
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben"), g("Carl"), g("Dora"), g("Emil")}),
            "Eva, Ben, Carl and 2 others");
  // A GUID without contact is skipped, and still counted in the rest.
  EXPECT_EQ(makeNameList({g("Eva"), g("nobody"), g("Carl"), g("Dora")}), "Eva, Carl and 1 others");
  // The own account among them shows its own display name.
  addContact(QStringLiteral("0:{own}"), QStringLiteral("stale"));
  EXPECT_EQ(makeNameList({g("own"), g("Ben"), g("Carl"), g("Dora")}), "Me, Ben, Carl and 1 others");

  TextCatalogue::setCurrent(std::make_shared<GermanCatalogue>());
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben")}), "Eva und Ben");
  EXPECT_EQ(makeNameList({g("Eva"), g("Ben"), g("Carl"), g("Dora")}),
            "Eva, Ben, Carl und 1 weitere");
  // Without this reset the German texts would carry over into later tests, as TearDown only clears
  // the directory.
  TextCatalogue::setCurrent(nullptr);
}

}  // namespace
}  // namespace mervo::name_functions_test
