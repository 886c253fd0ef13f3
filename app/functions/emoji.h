// Emoji in free text: one matcher for every written form of the emoji of Unicode Emoji 15.1,
// and the strip and emoji-only tests built on it. Matching works on UTF-16 code units.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace mervo {

class EmojiPattern {
 public:
  struct Match {
    qsizetype start = -1;
    qsizetype length = 0;
    bool found() const { return start >= 0; }
  };

  // Built from the generated table of forms; use emojiRegEx() for the shared instance.
  EmojiPattern();

  // The length of the longest form that starts at `pos`, 0 when none does. A form is always
  // taken whole, never a shorter part of it.
  qsizetype matchLengthAt(QStringView text, qsizetype pos) const;
  // The first match at or after `from`.
  Match find(QStringView text, qsizetype from = 0) const;
  bool containsMatch(QStringView text) const { return find(text).found(); }
  // The text with every match removed, scanning from the left.
  QString removeAll(QStringView text) const;

 private:
  struct Node {
    std::vector<std::pair<char16_t, int>> children;  // sorted by code unit
    bool terminal = false;
  };
  int child(int node, char16_t unit) const;

  std::vector<Node> _nodes;
};

// The process-wide matcher, built on first use.
const EmojiPattern& emojiRegEx();

// The text without any emoji; the empty text for nothing.
QString stripEmojis(const std::optional<QString>& text);

// True when every grapheme cluster of the text, with the blanks (U+0020 only) removed, holds an
// emoji; true for the empty text and for blanks only.
bool hasOnlyEmojis(const QString& text);

// The extended grapheme clusters of a text.
QStringList graphemeClusters(const QString& text);

}  // namespace mervo
