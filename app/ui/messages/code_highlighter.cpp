/*
 * Splits source code into comment, keyword and string tokens, one line at a time, by a table of
 * simple rules per language. lexLine does the work; an int state passed from line to line
 * remembers a block comment or long string that is still open, so lines must be lexed in order
 * from state 0. lex runs it over a whole text for highlightedHtml, while CodeSyntaxHighlighter
 * runs it per document block and lets Qt store the state. Anything not covered by a token is plain
 * text.
 */
#include "ui/messages/code_highlighter.h"

#include "platform/color_scheme.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextCharFormat>

#include <algorithm>
#include <map>

namespace mervo {
namespace {

// A pair of delimiters. It serves long strings as well as comments, and the two may be equal, as
// with the backtick.
struct BlockComment {
  QString open;
  QString close;
};

// What one language's lexer knows. States above 0: 1 + index of the open block comment, or
// kLongStringState + index of the open long string.
struct LanguageSyntax {
  QStringList lineComments;
  std::vector<BlockComment> blockComments;
  // Each character is a delimiter of its own and is closed only by itself, so the apostrophe in
  // "it's" does not end the string.
  QString quotes;                         // single-line strings
  std::vector<BlockComment> longStrings;  // strings that may span lines
  QSet<QString> keywords;
  // The word from the source is lowered before the lookup, so the keywords of such a language must
  // be listed in lower case.
  bool caseInsensitive = false;
  bool markupTags = false;  // "<name" and "</name" are keywords
  // Unlike a listed keyword, a word behind one of these needs no entry: the prefix and at least
  // one word character are enough.
  QString wordPrefixes;     // characters that start a keyword ("\\" in TeX)
};

// Splits the state numbers into two ranges: the first block comment is state 1, the first long
// string state 1000. A language must have fewer than 1000 block comments for the ranges to stay
// apart.
constexpr int kLongStringState = 1000;

QSet<QString> words(const char* list) {
  QSet<QString> set;
  for (const QString& word : QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts))
    set.insert(word);
  return set;
}

// Kept apart from the C++ additions because the Objective-C and D entries build on it too.
const char* const kCKeywords =
    "auto break case char const continue default do double else enum extern float for goto if "
    "inline int long register restrict return short signed sizeof static struct switch typedef "
    "union unsigned void volatile while bool true false NULL";
const char* const kCppKeywords =
    "alignas alignof and asm bool catch class concept const_cast consteval constexpr constinit "
    "co_await co_return co_yield decltype delete dynamic_cast explicit export false friend "
    "mutable namespace new noexcept nullptr operator or override private protected public "
    "reinterpret_cast requires static_assert static_cast template this throw true try typeid "
    "typename using virtual final";

// The languages by their highlighter names; aliases map onto these.
const std::map<QString, LanguageSyntax>& syntaxes() {
  // Built once, on first use, and only read after that. The entries are positional and follow the
  // field order of LanguageSyntax, and many leave off the trailing fields; a new field therefore
  // belongs at the end of the struct, or the existing entries shift.
  static const std::map<QString, LanguageSyntax> table = [] {
    std::map<QString, LanguageSyntax> t;
    const QStringList slash{QStringLiteral("//")};
    const std::vector<BlockComment> cBlock{{QStringLiteral("/*"), QStringLiteral("*/")}};
    const QStringList hash{QStringLiteral("#")};
    const QString dq = QStringLiteral("\"'");
    // An empty syntax matches nothing, so the whole text stays plain. This entry must exist,
    // because syntaxOf falls back on it with at(), which throws for a missing key.
    t[QStringLiteral("plaintext")] = {};
    t[QStringLiteral("markdown")] = {};
    // Preprocessor lines start with a "#" word.
    t[QStringLiteral("cpp")] = {slash,
                                cBlock,
                                dq,
                                {},
                                words(kCKeywords) + words(kCppKeywords),
                                false,
                                false,
                                QStringLiteral("#")};
    // The "@" is part of these keywords; they match because lexLine lets a word begin with that
    // character.
    t[QStringLiteral("objectivec")] = {
        slash,
        cBlock,
        dq,
        {},
        words(kCKeywords) + words("@interface @implementation @end @property @protocol @selector "
                                  "self super nil YES NO id")};
    t[QStringLiteral("cs")] = {
        slash,
        cBlock,
        dq,
        {},
        words("abstract as base bool break byte case catch char class const continue decimal "
              "default delegate do double else enum event explicit extern false finally fixed "
              "float for foreach goto if implicit in int interface internal is lock long "
              "namespace new null object operator out override params private protected public "
              "readonly ref return sealed short sizeof static string struct switch this throw "
              "true try typeof uint ulong unsafe ushort using var virtual void volatile while "
              "async await")};
    t[QStringLiteral("java")] = {
        slash,
        cBlock,
        dq,
        {},
        words("abstract assert boolean break byte case catch char class const continue default "
              "do double else enum extends final finally float for goto if implements import "
              "instanceof int interface long native new package private protected public return "
              "short static strictfp super switch synchronized this throw throws transient try "
              "void volatile while true false null var record")};
    t[QStringLiteral("javascript")] = {
        slash,
        cBlock,
        dq,
        {{QStringLiteral("`"), QStringLiteral("`")}},
        words("async await break case catch class const continue debugger default delete do "
              "else export extends false finally for function if import in instanceof let new "
              "null of return super switch this throw true try typeof undefined var void while "
              "with yield")};
    // A copy of the JavaScript rules, so that entry has to be complete before this line. Later
    // additions to it further down would not reach TypeScript.
    t[QStringLiteral("typescript")] = t[QStringLiteral("javascript")];
    t[QStringLiteral("typescript")].keywords += words(
        "interface type enum implements private protected public readonly abstract "
        "declare namespace keyof any unknown never string number boolean as");
    t[QStringLiteral("dart")] = {
        slash,
        cBlock,
        dq,
        {{QStringLiteral("'''"), QStringLiteral("'''")},
         {QStringLiteral("\"\"\""), QStringLiteral("\"\"\"")}},
        words("abstract as assert async await break case catch class const continue default "
              "do dynamic else enum export extends extension external factory false final "
              "finally for get if implements import in is late library mixin new null "
              "operator part required rethrow return set static super switch this throw true "
              "try typedef var void while with yield")};
    t[QStringLiteral("go")] = {
        slash,
        cBlock,
        dq,
        {{QStringLiteral("`"), QStringLiteral("`")}},
        words("break case chan const continue default defer else fallthrough for func go goto "
              "if import interface map package range return select struct switch type var true "
              "false nil")};
    // The apostrophe is left out of the quotes, since in Rust it also starts a lifetime such as
    // 'a, which has no closing mark.
    t[QStringLiteral("rust")] = {
        slash,
        cBlock,
        QStringLiteral("\""),
        {},
        words("as async await break const continue crate dyn else enum extern false fn for if "
              "impl in let loop match mod move mut pub ref return self Self static struct super "
              "trait true type unsafe use where while")};
    t[QStringLiteral("swift")] = {
        slash,
        cBlock,
        QStringLiteral("\""),
        {{QStringLiteral("\"\"\""), QStringLiteral("\"\"\"")}},
        words("associatedtype class deinit enum extension func import init inout internal let "
              "operator private protocol public static struct subscript typealias var break "
              "case continue default defer do else fallthrough for guard if in repeat return "
              "switch where while as catch false is nil rethrows super self throw throws true "
              "try")};
    t[QStringLiteral("d")] = {
        slash,
        cBlock,
        dq,
        {},
        words(kCKeywords) + words("module import class interface template mixin alias immutable "
                                  "pure nothrow null this super in out ref auto")};
    t[QStringLiteral("php")] = {
        slash + hash,
        cBlock,
        dq,
        {},
        words("abstract and array as break case catch class clone const continue declare "
              "default do echo else elseif empty enddeclare endfor endforeach endif endswitch "
              "endwhile extends final finally fn for foreach function global if implements "
              "include instanceof interface isset list match namespace new null or print "
              "private protected public require return static switch throw trait try unset "
              "use var while true false")};
    // Triple quotes are long strings and may run over several lines, while a single quote mark of
    // the same kind ends with its line.
    t[QStringLiteral("python")] = {
        hash,
        {},
        dq,
        {{QStringLiteral("\"\"\""), QStringLiteral("\"\"\"")},
         {QStringLiteral("'''"), QStringLiteral("'''")}},
        words("False None True and as assert async await break class continue def del elif "
              "else except finally for from global if import in is lambda nonlocal not or "
              "pass raise return try while with yield")};
    t[QStringLiteral("perl")] = {
        hash,
        {},
        dq,
        {},
        words("my our local sub if elsif else unless while until for foreach last next redo "
              "return use require package print die eval do")};
    t[QStringLiteral("bash")] = {
        hash,
        {},
        dq,
        {},
        words("if then else elif fi case esac for while until do done in function select "
              "return exit export local readonly echo set unset source")};
    // Both the block comment and the line comment begin with "--"; lexLine checks for the longer
    // opening before it takes the rest of the line as a comment.
    t[QStringLiteral("lua")] = {
        {QStringLiteral("--")},
        {{QStringLiteral("--[["), QStringLiteral("]]")}},
        dq,
        {{QStringLiteral("[["), QStringLiteral("]]")}},
        words("and break do else elseif end false for function goto if in local nil not or "
              "repeat return then true until while")};
    // The final true turns on case-insensitive lookup, so SELECT is lowered to select and found.
    t[QStringLiteral("sql")] = {
        {QStringLiteral("--")},
        cBlock,
        dq,
        {},
        words("select from where and or not insert into values update set delete create table "
              "drop alter index primary key foreign references join left right inner outer on "
              "group by order having limit offset as distinct union all null is in like "
              "between case when then else end default unique exists begin commit rollback"),
        true};
    t[QStringLiteral("css")] = {
        {}, cBlock, dq, {}, words("@media @import @font-face @keyframes !important")};
    t[QStringLiteral("json")] = {{}, {}, QStringLiteral("\""), {}, words("true false null")};
    t[QStringLiteral("yaml")] = {hash, {}, dq, {}, words("true false null yes no on off")};
    t[QStringLiteral("ini")] = {
        {QStringLiteral(";"), QStringLiteral("#")}, {}, dq, {}, words("true false on off yes no")};
    t[QStringLiteral("x86asm")] = {
        {QStringLiteral(";")},
        {},
        dq,
        {},
        words("mov push pop call ret jmp je jne jz jnz cmp add sub mul div inc dec and or xor "
              "not lea int nop section global db dw dd dq"),
        true};
    // There are no quote characters, so an apostrophe in running text opens no string. Commands
    // such as \section are keywords through the prefix and need no list.
    t[QStringLiteral("tex")] = {{QStringLiteral("%")}, {}, {}, {}, {}, false, false,
                                QStringLiteral("\\")};
    // There is no keyword list: names are coloured because they follow "<" or "</", whatever they
    // are.
    LanguageSyntax markup{{},  {{QStringLiteral("<!--"), QStringLiteral("-->")}}, dq, {}, {}, true,
                          true};
    t[QStringLiteral("xml")] = markup;
    t[QStringLiteral("xhtml")] = markup;
    t[QStringLiteral("html")] = markup;
    return t;
  }();
  return table;
}

// Keys must be in lower case, as names are lowered before the lookup, and each target must be a
// key of syntaxes(), or the alias ends up as plain text.
const QHash<QString, QString>& aliases() {
  static const QHash<QString, QString> table = {
      {QStringLiteral("c"), QStringLiteral("cpp")},
      {QStringLiteral("h"), QStringLiteral("cpp")},
      {QStringLiteral("c++"), QStringLiteral("cpp")},
      {QStringLiteral("cc"), QStringLiteral("cpp")},
      {QStringLiteral("hpp"), QStringLiteral("cpp")},
      {QStringLiteral("cxx"), QStringLiteral("cpp")},
      {QStringLiteral("js"), QStringLiteral("javascript")},
      {QStringLiteral("jsx"), QStringLiteral("javascript")},
      {QStringLiteral("ts"), QStringLiteral("typescript")},
      {QStringLiteral("py"), QStringLiteral("python")},
      {QStringLiteral("sh"), QStringLiteral("bash")},
      {QStringLiteral("zsh"), QStringLiteral("bash")},
      {QStringLiteral("shell"), QStringLiteral("bash")},
      {QStringLiteral("yml"), QStringLiteral("yaml")},
      {QStringLiteral("rs"), QStringLiteral("rust")},
      {QStringLiteral("pl"), QStringLiteral("perl")},
      {QStringLiteral("m"), QStringLiteral("objectivec")},
      {QStringLiteral("objc"), QStringLiteral("objectivec")},
      {QStringLiteral("htm"), QStringLiteral("html")},
      {QStringLiteral("asm"), QStringLiteral("x86asm")},
      {QStringLiteral("csharp"), QStringLiteral("cs")},
      {QStringLiteral("golang"), QStringLiteral("go")},
      {QStringLiteral("md"), QStringLiteral("markdown")},
      {QStringLiteral("text"), QStringLiteral("plaintext")},
      {QStringLiteral("txt"), QStringLiteral("plaintext")},
  };
  return table;
}

// The reference points into the static table and stays valid for the rest of the program.
const LanguageSyntax& syntaxOf(const QString& language) {
  const auto& table = syntaxes();
  const auto found = table.find(code_highlighter::languageNamed(language));
  return found != table.end() ? found->second : table.at(code_highlighter::kPlaintext);
}

bool isWordChar(QChar c) {
  return c.isLetterOrNumber() || c == u'_';
}

bool startsWithAt(QStringView line, qsizetype at, const QString& what) {
  // The empty check is needed because every text starts with the empty string; without it, an
  // empty delimiter would match at each position.
  return !what.isEmpty() && line.mid(at).startsWith(what);
}

void addToken(std::vector<CodeToken>& out, qsizetype start, qsizetype length, CodeTokenKind kind) {
  // Drops empty tokens, such as the one an empty line inside an open block comment would give.
  if (length > 0) out.push_back({start, length, kind});
}

// From `at`, the end of what closes `close`, or the line's end (the construct stays open).
qsizetype findClose(QStringView line, qsizetype at, const QString& close, bool& closed) {
  const qsizetype found = line.mid(at).indexOf(close);
  closed = found >= 0;
  return closed ? at + found + close.size() : line.size();
}

}  // namespace

QColor CodeTheme::colorOf(CodeTokenKind kind) const {
  switch (kind) {
    case CodeTokenKind::comment:
      return comment;
    case CodeTokenKind::keyword:
      return keyword;
    case CodeTokenKind::string:
      return string;
    case CodeTokenKind::text:
      break;
  }
  // Plain text leaves the switch and ends here, as would a kind that has no case of its own.
  return text;
}

namespace code_highlighter {

// Trims and lowers the name, then tries table names before aliases: " Py " becomes "py" and then
// "python". An unknown or empty name gives plaintext.
QString languageNamed(const QString& name) {
  const QString lower = name.trimmed().toLower();
  if (syntaxes().contains(lower)) return lower;
  return aliases().value(lower, kPlaintext);
}

// Tells an unknown name from a request for plain text, which languageNamed answers alike.
bool knowsLanguage(const QString& name) {
  const QString lower = name.trimmed().toLower();
  return syntaxes().contains(lower) || aliases().contains(lower);
}

// Expects one line without its line break. The tokens come back in order and without overlap, with
// starts relative to the line. The state is read on entry and rewritten for the next line: 0 when
// nothing is open, otherwise the construct that is still unclosed.
std::vector<CodeToken> lexLine(const QString& language, QStringView line, int& state) {
  const LanguageSyntax& syntax = syntaxOf(language);
  std::vector<CodeToken> out;
  qsizetype at = 0;
  bool closed = false;
  // A construct left open by the previous line.
  if (state > 0 && state < kLongStringState && size_t(state - 1) < syntax.blockComments.size()) {
    // State 1 stands for index 0, hence the subtraction. If the closing mark is not on this line,
    // the whole line is one token and the state is left as it was.
    const qsizetype end = findClose(line, 0, syntax.blockComments[size_t(state - 1)].close, closed);
    addToken(out, 0, end, CodeTokenKind::comment);
    at = end;
    if (closed) state = 0;
  } else if (state >= kLongStringState &&
             size_t(state - kLongStringState) < syntax.longStrings.size()) {
    const qsizetype end =
        findClose(line, 0, syntax.longStrings[size_t(state - kLongStringState)].close, closed);
    addToken(out, 0, end, CodeTokenKind::string);
    at = end;
    if (closed) state = 0;
  } else {
    // Reached with state 0, and also with a number that has no counterpart in this language, which
    // is dropped rather than used as an index.
    state = 0;
  }
  // The tests run from the most specific to the least: comments, long strings, quotes, tags,
  // words. A construct that stays open has used up the line, and its state ends the loop.
  while (at < line.size() && state == 0) {
    bool matched = false;
    for (const QString& comment : syntax.lineComments) {
      // A block comment that starts like the line comment ("--[[") wins.
      bool block = false;
      for (const BlockComment& b : syntax.blockComments)
        block = block || startsWithAt(line, at, b.open);
      if (!block && startsWithAt(line, at, comment)) {
        addToken(out, at, line.size() - at, CodeTokenKind::comment);
        return out;
      }
    }
    for (size_t i = 0; i < syntax.blockComments.size() && !matched; ++i) {
      const BlockComment& b = syntax.blockComments[i];
      if (!startsWithAt(line, at, b.open)) continue;
      const qsizetype end = findClose(line, at + b.open.size(), b.close, closed);
      addToken(out, at, end - at, CodeTokenKind::comment);
      if (!closed) state = int(i) + 1;
      at = end;
      matched = true;
    }
    // Has to come before the quotes: otherwise """ would be read as an empty string followed by
    // the start of another.
    for (size_t i = 0; i < syntax.longStrings.size() && !matched; ++i) {
      const BlockComment& s = syntax.longStrings[i];
      if (!startsWithAt(line, at, s.open)) continue;
      const qsizetype end = findClose(line, at + s.open.size(), s.close, closed);
      addToken(out, at, end - at, CodeTokenKind::string);
      if (!closed) state = kLongStringState + int(i);
      at = end;
      matched = true;
    }
    if (matched) continue;
    const QChar c = line[at];
    if (syntax.quotes.contains(c)) {
      // A backslash skips the character after it: in "a\"b" the scan goes from 2 to 4, passes the
      // b and stops at the real closing quote at 5. A backslash at the end of the line can carry
      // the position past the end, which the min below corrects. An unclosed string ends with its
      // line and leaves the state at 0.
      qsizetype end = at + 1;
      while (end < line.size() && line[end] != c) end += line[end] == u'\\' ? 2 : 1;
      end = std::min(end + 1, line.size());
      addToken(out, at, end - at, CodeTokenKind::string);
      at = end;
      continue;
    }
    if (syntax.markupTags && c == u'<') {
      // Takes the bracket and the name but not the closing ">", so "</div>" gives "</div" as the
      // keyword. A lone "<", as in "a < b", gives no token and falls through. "<!--" never gets
      // here, since it was matched as a block comment.
      qsizetype end = at + 1;
      if (end < line.size() && (line[end] == u'/' || line[end] == u'?' || line[end] == u'!')) ++end;
      while (end < line.size() && (isWordChar(line[end]) || line[end] == u'-' || line[end] == u':'))
        ++end;
      if (end > at + 1) {
        addToken(out, at, end - at, CodeTokenKind::keyword);
        at = end;
        continue;
      }
    }
    const bool prefixed = syntax.wordPrefixes.contains(c);
    // "@" and "!" may begin a word so that entries such as @media and !important can be found. In
    // "!=" the word is just "!", which is not listed, and the scan moves on by one.
    if (isWordChar(c) || prefixed || c == u'@' || c == u'!') {
      qsizetype end = at + 1;
      while (end < line.size() && isWordChar(line[end])) ++end;
      // A word starts only after a non-word character.
      const bool wordStart = at == 0 || !isWordChar(line[at - 1]);
      QString word = line.mid(at, end - at).toString();
      if (syntax.caseInsensitive) word = word.toLower();
      // A word is normally read whole, so the wordStart test matters for the leading signs: in
      // "foo@end" the "@end" follows a letter and is no keyword. The length test keeps a lone
      // prefix, such as "#" by itself, plain.
      if (wordStart && ((prefixed && end > at + 1) || syntax.keywords.contains(word))) {
        addToken(out, at, end - at, CodeTokenKind::keyword);
      }
      // Skips the word even when it is no keyword, so the "int" inside "print" is never looked at
      // on its own.
      at = end;
      continue;
    }
    ++at;
  }
  return out;
}

std::vector<CodeToken> lex(const QString& language, QStringView text) {
  std::vector<CodeToken> out;
  int state = 0;
  qsizetype lineStart = 0;
  // The comparison includes the end so that the empty line after a final break is lexed too. The
  // loop still stops: without another break, lineEnd is the text's size and the next start lies
  // one past it.
  while (lineStart <= text.size()) {
    qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    if (lineEnd < 0) lineEnd = text.size();
    for (CodeToken token : lexLine(language, text.mid(lineStart, lineEnd - lineStart), state)) {
      // lexLine counts from the start of the line; adding the line's offset turns that into a
      // position in the whole text.
      token.start += lineStart;
      out.push_back(token);
    }
    lineStart = lineEnd + 1;
  }
  return out;
}

CodeTheme atomOneLight() {
  // fromRgba reads 0xAARRGGBB, so the leading FF makes each colour opaque.
  return {QColor::fromRgba(0xFF383A42), QColor::fromRgba(0xFFFAFAFA), QColor::fromRgba(0xFFA0A1A7),
          QColor::fromRgba(0xFFA626A4), QColor::fromRgba(0xFF50A14F)};
}

CodeTheme atomOneDark() {
  return {QColor::fromRgba(0xFFABB2BF), QColor::fromRgba(0xFF282C34), QColor::fromRgba(0xFF5C6370),
          QColor::fromRgba(0xFFC678DD), QColor::fromRgba(0xFF98C379)};
}

CodeTheme themeForSystem() {
  // The setting is read at the time of the call and the theme is returned by value, so a later
  // switch of the system scheme needs a new call.
  return SystemColorScheme::instance().prefersDark() ? atomOneDark() : atomOneLight();
}

// Gives a fragment of escaped text and coloured spans. Line breaks and runs of spaces are passed
// through unchanged, so it has to be shown where white space is preserved.
QString highlightedHtml(const QString& code, const QString& language, const CodeTheme& theme) {
  QString text = code;
  // Done before lexing, so that the token positions refer to the same text that span cuts from.
  text.replace(u'\t', QStringLiteral("        "));
  QString html;
  qsizetype at = 0;
  const auto span = [&](qsizetype start, qsizetype length, CodeTokenKind kind) {
    if (length <= 0) return;
    // Each part is escaped after it has been cut out. Escaping the whole text first would lengthen
    // it, "<" becoming "&lt;", and the token positions would no longer fit.
    QString part = text.mid(start, length).toHtmlEscaped();
    if (kind == CodeTokenKind::text) {
      html += part;
      return;
    }
    // Only the colour and the font style go through arg. The code is appended afterwards, so a
    // "%1" in it is left alone.
    html += QStringLiteral("<span style=\"color:%1;%2\">")
                .arg(theme.colorOf(kind).name(), kind == CodeTokenKind::comment
                                                     ? QStringLiteral("font-style:italic;")
                                                     : QString()) +
            part + QStringLiteral("</span>");
  };
  for (const CodeToken& token : lex(language, text)) {
    // Fills the gap before the token. For "int x" in C++ the token covers 0 to 3, the gap before
    // it is empty, and the rest, " x", is added after the loop.
    span(at, token.start - at, CodeTokenKind::text);
    span(token.start, token.length, token.kind);
    at = token.start + token.length;
  }
  // The text behind the last token, or the whole text when there are no tokens.
  span(at, text.size() - at, CodeTokenKind::text);
  return html;
}

}  // namespace code_highlighter

CodeSyntaxHighlighter::CodeSyntaxHighlighter(QTextDocument* document, QString language,
                                             CodeTheme theme)
    : QSyntaxHighlighter(document), _language(std::move(language)), _theme(std::move(theme)) {}

void CodeSyntaxHighlighter::highlightBlock(const QString& text) {
  // Qt reports -1 for the first block and for blocks without a state, whereas lexLine starts from
  // 0.
  int state = std::max(0, previousBlockState());
  for (const CodeToken& token : code_highlighter::lexLine(_language, text, state)) {
    QTextCharFormat format;
    format.setForeground(_theme.colorOf(token.kind));
    if (token.kind == CodeTokenKind::comment) format.setFontItalic(true);
    setFormat(int(token.start), int(token.length), format);
  }
  setCurrentBlockState(state);
}

}  // namespace mervo
