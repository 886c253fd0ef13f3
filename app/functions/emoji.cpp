/*
 * Finds emoji by walking a trie of UTF-16 code units, filled from the generated table. Search,
 * removal and the emoji-only test all rest on one longest-match walk from a given position. The
 * emoji-only test first cuts the text into grapheme clusters with ICU, then asks the trie about
 * each.
 */
#include "functions/emoji.h"

#include "generated/emoji_forms.h"

#include <QStringList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace mervo {

EmojiPattern::EmojiPattern() {
  _nodes.reserve(16000);
  // Node 0 is the root, the empty prefix, where both building and matching start.
  _nodes.emplace_back();
  for (std::size_t i = 0; i < generated::kEmojiFormCount; ++i) {
    const auto& form = generated::kEmojiForms[i];
    int node = 0;
    for (int k = 0; k < form.length; ++k) {
      const char16_t unit = form.units[k];
      int next = child(node, unit);
      if (next < 0) {
        next = int(_nodes.size());
        _nodes.emplace_back();
        // Taken after emplace_back, which may move the nodes and would leave an earlier reference
        // dangling.
        auto& children = _nodes[std::size_t(node)].children;
        children.insert(
            std::lower_bound(children.begin(), children.end(), std::pair<char16_t, int>(unit, 0),
                             [](const auto& a, const auto& b) { return a.first < b.first; }),
            {unit, next});
      }
      node = next;
    }
    // One form may be the beginning of a longer one, so its end is a flag and not a lack of
    // children.
    _nodes[std::size_t(node)].terminal = true;
  }
}

int EmojiPattern::child(int node, char16_t unit) const {
  const auto& children = _nodes[std::size_t(node)].children;
  const auto it = std::lower_bound(
      children.begin(), children.end(), unit,
      [](const std::pair<char16_t, int>& entry, char16_t u) { return entry.first < u; });
  return (it != children.end() && it->first == unit) ? it->second : -1;
}

qsizetype EmojiPattern::matchLengthAt(QStringView text, qsizetype pos) const {
  qsizetype longest = 0;
  int node = 0;
  for (qsizetype i = pos; i < text.size(); ++i) {
    node = child(node, text[i].unicode());
    if (node < 0) break;
    // The walk goes on past a complete form. With forms AB and ABCD, the text ABCE gives 2: C is
    // passed, E fails, and the length noted at B stands.
    if (_nodes[std::size_t(node)].terminal) longest = i - pos + 1;
  }
  return longest;
}

EmojiPattern::Match EmojiPattern::find(QStringView text, qsizetype from) const {
  for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
    if (const qsizetype length = matchLengthAt(text, i); length > 0) return {i, length};
  }
  return {};
}

QString EmojiPattern::removeAll(QStringView text) const {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (const qsizetype length = matchLengthAt(text, i); length > 0) {
      // The scan resumes behind the match, so units that removal brings together are not matched
      // as a new form.
      i += length;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

const EmojiPattern& emojiRegEx() {
  static const EmojiPattern pattern;
  return pattern;
}

QString stripEmojis(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return QStringLiteral("");
  return emojiRegEx().removeAll(*text);
}

namespace {

// Making a break iterator loads ICU's rules and costs more than splitting a message into its
// clusters (text rows ask for every message they show): one is kept per thread.
icu::BreakIterator* characterBreaks() {
  // The initialiser runs once per thread, so a failure is kept too and that thread stays on the
  // code-unit fallback.
  thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return breaks.get();
}

// Calls `visit` with each grapheme cluster of `text` in order until it returns false.
template <typename Visit>
void forEachCluster(const QString& text, Visit&& visit) {
  if (text.isEmpty()) return;
  icu::BreakIterator* it = characterBreaks();
  if (!it) {
    // Without ICU's data every code unit stands alone; better than losing the text.
    for (const QChar c : text) {
      if (!visit(QString(c))) return;
    }
    return;
  }
  // Read-only alias of the QString's UTF-16 buffer, no copy.
  const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()),
                                 int32_t(text.size()));
  // The iterator reads `alias` and through it `text`, so both must outlive the loop. It is shared
  // by the whole thread: a `visit` that came back into forEachCluster would reset it in mid-walk.
  it->setText(alias);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (!visit(text.mid(start, end - start))) return;
  }
}

}  // namespace

QStringList graphemeClusters(const QString& text) {
  QStringList clusters;
  forEachCluster(text, [&clusters](QString cluster) {
    clusters << std::move(cluster);
    return true;
  });
  return clusters;
}

bool hasOnlyEmojis(const QString& text) {
  QString rest = text;
  rest.remove(QChar(u' '));
  const auto& pattern = emojiRegEx();
  bool only = true;
  forEachCluster(rest, [&](const QString& cluster) {
    // Overwritten for each cluster; returning it ends the walk at the first cluster without an
    // emoji, so that false stays the result.
    only = pattern.containsMatch(cluster);
    return only;
  });
  return only;
}

}  // namespace mervo
