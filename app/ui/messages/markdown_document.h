// Markdown (the GitHub dialect, parsed by md4c) turned into our own block model: text blocks as
// rich text for one QTextDocument each, and code blocks for the code view. Raw HTML is kept as
// its literal text and images only as their alt text linked to their target, so nothing of a
// received message is interpreted or fetched.
#pragma once

#include "ui/messages/code_highlighter.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mervo {

struct MarkdownBlock {
  enum class Kind { text, code };
  Kind kind = Kind::text;
  // A text block: rich text in Qt's HTML subset, every outside character escaped.
  QString html;
  // A code block: its text and its highlighter language ("plaintext" when none fits).
  QString code;
  QString language;
};

struct MarkdownOptions {
  // "@name" of these names (own account) becomes a "mention:" link; none: no mention syntax.
  std::optional<QRegularExpression> mentionPattern;
  bool emojiShortCodes = false;
  // For code without an info string and for inline code spans; else "plaintext".
  std::optional<QString> defaultLanguage;
  // Inline code spans: their colours and font.
  CodeTheme codeTheme = code_highlighter::atomOneLight();
  QString codeFontFamily = QStringLiteral("Source Code Pro");
  double codeFontSize = 14;
};

struct MarkdownDocument {
  std::vector<MarkdownBlock> blocks;
};

namespace markdown_document {

// "@" and a word boundary, one of the names matched literally without regard to case, and a
// word boundary (Unicode word characters); none without names, so that nothing matches.
std::optional<QRegularExpression> mentionPattern(const QStringList& names);
// "mention:" and the name encoded as a full URI (a space becomes %20).
QString mentionTarget(const QString& name);
// The language of a code element: its info string, else the default, else "plaintext";
// unknown names are "plaintext".
QString codeLanguage(const QString& info, const std::optional<QString>& defaultLanguage);

MarkdownDocument parse(const QString& markdown, const MarkdownOptions& options);

}  // namespace markdown_document
}  // namespace mervo
