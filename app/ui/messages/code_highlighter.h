// Our own small highlighter for code in Markdown: a table-driven lexer per language that tells
// comments, keywords and strings from the rest, and the two colour sets it is drawn in.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QSyntaxHighlighter>

#include <vector>

namespace mervo {

enum class CodeTokenKind { text, comment, keyword, string };

struct CodeToken {
  qsizetype start = 0;
  qsizetype length = 0;
  CodeTokenKind kind = CodeTokenKind::text;
  friend bool operator==(const CodeToken&, const CodeToken&) = default;
};

struct CodeTheme {
  QColor text;
  QColor background;
  QColor comment;  // drawn in italics
  QColor keyword;
  QColor string;
  QColor colorOf(CodeTokenKind kind) const;
};

namespace code_highlighter {

inline const QString kPlaintext = QStringLiteral("plaintext");

// The highlighter's name for a language name or alias, case-insensitive ("js" → "javascript");
// "plaintext" for a name it does not know.
QString languageNamed(const QString& name);
// Every language name and alias the highlighter knows, each mapping to its language.
bool knowsLanguage(const QString& name);

// One line lexed; `state` carries an open block comment or long string into the next line
// (0 at the start of a text). Only the tokens that are not plain text are returned.
std::vector<CodeToken> lexLine(const QString& language, QStringView line, int& state);
// The tokens of a whole text, with positions in that text.
std::vector<CodeToken> lex(const QString& language, QStringView text);

// Light or dark by the operating system's setting, not by the application's theme mode.
CodeTheme themeForSystem();
CodeTheme atomOneLight();
CodeTheme atomOneDark();

// The code as HTML spans in the theme's colours, escaped, tabs as 8 spaces; no enclosing block.
QString highlightedHtml(const QString& code, const QString& language, const CodeTheme& theme);

}  // namespace code_highlighter

// The same lexer over a QTextDocument, line by line (the large code view of the file viewer).
class CodeSyntaxHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  CodeSyntaxHighlighter(QTextDocument* document, QString language, CodeTheme theme);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QString _language;
  CodeTheme _theme;
};

}  // namespace mervo
