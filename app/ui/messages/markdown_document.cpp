/*
 * Turns Markdown into a list of rich-text and code blocks. parse() runs md4c over the UTF-8 text,
 * and md4c reports blocks, spans and text in document order to a Builder. The Builder collects
 * plain text in _pending; flush() finds mentions and short codes in it and moves it, escaped, to
 * _html. A code block ends the current text block and becomes a block of its own, after which the
 * open containers are opened again. finish() delivers what is left and must come last.
 */
#include "ui/messages/markdown_document.h"

#include "functions/emoji_short_codes.h"

#include <QHash>
#include <QUrl>

#include <algorithm>

#include <md4c.h>

namespace mervo {
namespace {

// Compiled once and shared. Group 1 is the name without its colons; capital letters do not match,
// so ":Smile:" stays text.
const QRegularExpression& shortCodePattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(:([a-z0-9_+\-]+):)"));
  return pattern;
}

// Returns the bare character, not HTML, so callers must escape the result: "&lt;" becomes "<" here
// and is escaped again by flush().
QString decodeEntity(const QString& entity) {
  // md4c reports "&name;", "&#123;" and "&#x1F600;" as they were written.
  if (entity.startsWith(QStringLiteral("&#"))) {
    bool ok = false;
    const bool hex = entity.size() > 2 && (entity[2] == u'x' || entity[2] == u'X');
    // Cuts the prefix and the semicolon: "&#123;" leaves "123", read as decimal, and "&#x1F600;"
    // leaves "1F600", read as hexadecimal. Digits too large for the type make ok false.
    const QString digits = entity.mid(hex ? 3 : 2).chopped(1);
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    // Zero, surrogates and values past Unicode are replaced, as the dialect says.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return QString(QChar(0xFFFD));
    }
    const char32_t value = code;
    // Goes through UCS-4 because code points above 0xFFFF need two QChars.
    return QString::fromUcs4(&value, 1);
  }
  static const QHash<QString, QString> named = {
      {QStringLiteral("&amp;"), QStringLiteral("&")},
      {QStringLiteral("&lt;"), QStringLiteral("<")},
      {QStringLiteral("&gt;"), QStringLiteral(">")},
      {QStringLiteral("&quot;"), QStringLiteral("\"")},
      {QStringLiteral("&apos;"), QStringLiteral("'")},
      {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
      {QStringLiteral("&copy;"), QStringLiteral("©")},
      {QStringLiteral("&reg;"), QStringLiteral("®")},
      {QStringLiteral("&trade;"), QStringLiteral("™")},
      {QStringLiteral("&hellip;"), QStringLiteral("…")},
      {QStringLiteral("&mdash;"), QStringLiteral("—")},
      {QStringLiteral("&ndash;"), QStringLiteral("–")},
      {QStringLiteral("&euro;"), QStringLiteral("€")},
      {QStringLiteral("&laquo;"), QStringLiteral("«")},
      {QStringLiteral("&raquo;"), QStringLiteral("»")},
      {QStringLiteral("&deg;"), QStringLiteral("°")},
      {QStringLiteral("&times;"), QStringLiteral("×")},
      {QStringLiteral("&middot;"), QStringLiteral("·")},
      {QStringLiteral("&auml;"), QStringLiteral("ä")},
      {QStringLiteral("&ouml;"), QStringLiteral("ö")},
      {QStringLiteral("&uuml;"), QStringLiteral("ü")},
      {QStringLiteral("&szlig;"), QStringLiteral("ß")},
  };
  // A name we do not know stays as written.
  return named.value(entity, entity);
}

// Joins the pieces md4c splits an attribute into. The offsets hold one more entry than there are
// pieces, the last being the size, which ends the loop. "a&amp;b" has the size 7 and the offsets
// 0, 1, 6 and 7, and gives "a&b". An attribute without text gives an empty string.
QString attributeText(const MD_ATTRIBUTE& attribute) {
  QString out;
  if (!attribute.text) return out;
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const MD_OFFSET start = attribute.substr_offsets[i];
    const MD_OFFSET end = attribute.substr_offsets[i + 1];
    const QString part = QString::fromUtf8(attribute.text + start, qsizetype(end - start));
    switch (attribute.substr_types[i]) {
      case MD_TEXT_ENTITY:
        out += decodeEntity(part);
        break;
      case MD_TEXT_NULLCHAR:
        out += QChar(0xFFFD);
        break;
      default:
        out += part;
        break;
    }
  }
  return out;
}

QString escapedAttribute(const QString& value) {
  return value.toHtmlEscaped();
}

// One open container of the text being built, to be closed and opened again around a code
// block that md4c reports inside it.
struct OpenTag {
  QString open;
  QString close;
};

// Receives md4c's callbacks and holds the state between them. Each block or span callback flushes
// first, so pending text lands in _html before the tag that follows it. The callbacks return 0, as
// any other value would make md4c stop parsing.
class Builder {
 public:
  explicit Builder(const MarkdownOptions& options) : _options(options) {}

  MarkdownDocument finish() {
    flush();
    endTextBlock();
    return std::move(_document);
  }

  int enterBlock(MD_BLOCKTYPE type, void* detail) {
    flush();
    switch (type) {
      case MD_BLOCK_DOC:
        break;
      case MD_BLOCK_QUOTE:
        open(QStringLiteral("<blockquote>"), QStringLiteral("</blockquote>"));
        break;
      case MD_BLOCK_UL:
        open(QStringLiteral("<ul>"), QStringLiteral("</ul>"));
        break;
      case MD_BLOCK_OL: {
        const auto* ol = static_cast<const MD_BLOCK_OL_DETAIL*>(detail);
        // Keeps the number the list was written with, so a list beginning at 3 is shown from 3.
        open(QStringLiteral("<ol start=\"%1\">").arg(ol->start), QStringLiteral("</ol>"));
        break;
      }
      case MD_BLOCK_LI: {
        const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
        open(QStringLiteral("<li>"), QStringLiteral("</li>"));
        if (li->is_task) {
          _html += li->task_mark == ' ' ? QStringLiteral("☐ ") : QStringLiteral("☑ ");
          // A task item without text still shows its box, so it has to count as content; otherwise
          // the block could be dropped.
          _hasContent = true;
        }
        break;
      }
      case MD_BLOCK_HR:
        _html += QStringLiteral("<hr/>");
        _hasContent = true;
        break;
      case MD_BLOCK_H: {
        const auto* h = static_cast<const MD_BLOCK_H_DETAIL*>(detail);
        const unsigned level = std::clamp(h->level, 1u, 6u);
        open(QStringLiteral("<h%1>").arg(level), QStringLiteral("</h%1>").arg(level));
        break;
      }
      case MD_BLOCK_CODE: {
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        // Closes the containers around the code and stores the text before it, so the blocks keep
        // the document's order.
        splitForCode();
        _codeLanguage =
            markdown_document::codeLanguage(attributeText(code->lang), _options.defaultLanguage);
        _inCodeBlock = true;
        break;
      }
      case MD_BLOCK_HTML:
        // Raw HTML is shown as its source, so the style keeps the spaces and line breaks as
        // written.
        open(QStringLiteral("<p style=\"white-space: pre-wrap;\">"), QStringLiteral("</p>"));
        break;
      case MD_BLOCK_P:
        open(QStringLiteral("<p>"), QStringLiteral("</p>"));
        break;
      case MD_BLOCK_TABLE:
        open(QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"),
             QStringLiteral("</table>"));
        // Marks even a table with empty cells as content, so its grid is kept.
        _hasContent = true;
        break;
      case MD_BLOCK_THEAD:
      // Head and body get no tags of their own; the rows go straight into the table. leaveBlock()
      // has to skip the same types.
      case MD_BLOCK_TBODY:
        break;
      case MD_BLOCK_TR:
        open(QStringLiteral("<tr>"), QStringLiteral("</tr>"));
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        const auto* td = static_cast<const MD_BLOCK_TD_DETAIL*>(detail);
        const QString tag = type == MD_BLOCK_TH ? QStringLiteral("th") : QStringLiteral("td");
        // Left and default alignment need no attribute.
        QString align;
        if (td->align == MD_ALIGN_CENTER) align = QStringLiteral(" align=\"center\"");
        if (td->align == MD_ALIGN_RIGHT) align = QStringLiteral(" align=\"right\"");
        open(QStringLiteral("<%1%2>").arg(tag, align), QStringLiteral("</%1>").arg(tag));
        break;
      }
    }
    return 0;
  }

  // Mirrors enterBlock(). The types that opened no container must be listed here, because the
  // default branch pops the innermost open tag and would close the wrong one for them.
  int leaveBlock(MD_BLOCKTYPE type) {
    flush();
    switch (type) {
      case MD_BLOCK_CODE: {
        QString code = _code;
        // The closing line break of the block is not part of the code.
        if (code.endsWith(u'\n')) code.chop(1);
        _document.blocks.push_back({MarkdownBlock::Kind::code, {}, code, _codeLanguage});
        _code.clear();
        _inCodeBlock = false;
        // What follows continues inside the containers that were open.
        for (const OpenTag& tag : _open) _html += tag.open;
        break;
      }
      case MD_BLOCK_DOC:
      case MD_BLOCK_HR:
      case MD_BLOCK_THEAD:
      case MD_BLOCK_TBODY:
        break;
      default:
        close();
        break;
    }
    return 0;
  }

  int enterSpan(MD_SPANTYPE type, void* detail) {
    flush();
    switch (type) {
      case MD_SPAN_EM:
        _html += QStringLiteral("<i>");
        break;
      case MD_SPAN_STRONG:
        _html += QStringLiteral("<b>");
        break;
      case MD_SPAN_DEL:
        _html += QStringLiteral("<s>");
        break;
      case MD_SPAN_U:
        _html += QStringLiteral("<u>");
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        QString href = attributeText(a->href);
        // A bare "www." link is an http link, as in the dialect.
        if (href.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
          href.prepend(QStringLiteral("http://"));
        const QString title = attributeText(a->title);
        _html += QStringLiteral("<a href=\"%1\"%2>")
                     .arg(escapedAttribute(href),
                          title.isEmpty()
                              ? QString()
                              : QStringLiteral(" title=\"%1\"").arg(escapedAttribute(title)));
        // A counter rather than a flag, since an image can stand inside a link: leaving the image
        // brings it from 2 to 1, and mentions stay off until the link ends.
        ++_linkDepth;
        break;
      }
      case MD_SPAN_IMG: {
        // Never fetched: the alt text, linked to the image's address.
        const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
        _html += QStringLiteral("<a href=\"%1\">").arg(escapedAttribute(attributeText(img->src)));
        ++_linkDepth;
        break;
      }
      case MD_SPAN_CODE:
        // From here text() gathers the span in _code, which code blocks use too; it is cleared so
        // that nothing older gets in.
        _inCodeSpan = true;
        _code.clear();
        break;
      // Other span types add no tags, but their text still arrives through text().
      default:
        break;
    }
    return 0;
  }

  // The flush puts the span's text before its closing tag: for "**a**" the "a" waits in _pending
  // until here and is then followed by "</b>".
  int leaveSpan(MD_SPANTYPE type) {
    flush();
    switch (type) {
      case MD_SPAN_EM:
        _html += QStringLiteral("</i>");
        break;
      case MD_SPAN_STRONG:
        _html += QStringLiteral("</b>");
        break;
      case MD_SPAN_DEL:
        _html += QStringLiteral("</s>");
        break;
      case MD_SPAN_U:
        _html += QStringLiteral("</u>");
        break;
      case MD_SPAN_A:
      case MD_SPAN_IMG:
        _html += QStringLiteral("</a>");
        --_linkDepth;
        break;
      case MD_SPAN_CODE:
        // The code is written out as one piece because the highlighter needs the whole span.
        addCodeSpan();
        _inCodeSpan = false;
        break;
      default:
        break;
    }
    return 0;
  }

  int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size) {
    const QString part = QString::fromUtf8(data, qsizetype(size));
    // Code is kept apart from _pending, so mentions and short codes are not replaced in it. Only
    // null characters are changed.
    if (_inCodeBlock) {
      _code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : part;
      return 0;
    }
    if (_inCodeSpan) {
      if (type == MD_TEXT_ENTITY) {
        _code += decodeEntity(part);
      } else if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) {
        // A code span stays on one line: a line break inside it becomes a space.
        _code += u' ';
      } else {
        _code += type == MD_TEXT_NULLCHAR ? QString(QChar(0xFFFD)) : part;
      }
      return 0;
    }
    _hasContent = true;
    switch (type) {
      case MD_TEXT_NORMAL:
        // Gathered rather than written at once, because md4c may report one run of text in several
        // calls; a short code or name split between them would otherwise not be found.
        _pending += part;
        break;
      case MD_TEXT_ENTITY:
        _pending += decodeEntity(part);
        break;
      case MD_TEXT_NULLCHAR:
        _pending += QChar(0xFFFD);
        break;
      case MD_TEXT_SOFTBR:
        // Soft line breaks are not kept.
        _pending += u' ';
        break;
      case MD_TEXT_BR:
        flush();
        _html += QStringLiteral("<br/>");
        break;
      case MD_TEXT_HTML:
        // Shown as written, never interpreted.
        flush();
        // Escaped before the line breaks are replaced, so the inserted breaks remain tags.
        _html += part.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
        break;
      default:
        _pending += part;
        break;
    }
    return 0;
  }

 private:
  void open(QString openTag, QString closeTag) {
    // Written before the move below empties openTag.
    _html += openTag;
    _open.push_back({std::move(openTag), std::move(closeTag)});
  }
  void close() {
    if (_open.empty()) return;
    _html += _open.back().close;
    _open.pop_back();
  }

  void splitForCode() {
    // Closes from the innermost outwards, so "<ul><li>" is followed by "</li></ul>". _open itself
    // stays as it is, since leaveBlock() needs it to open the same containers again.
    for (auto it = _open.rbegin(); it != _open.rend(); ++it) _html += it->close;
    endTextBlock();
  }

  void endTextBlock() {
    // Bare container tags are thrown away; only a block with text, a rule, a table, a task box or
    // a code span is stored.
    if (_hasContent) _document.blocks.push_back({MarkdownBlock::Kind::text, _html, {}, {}});
    _html.clear();
    _hasContent = false;
  }

  void addCodeSpan() {
    const CodeTheme& theme = _options.codeTheme;
    // A code span has no info string, so the default language decides, or plain text when there is
    // none.
    const QString language = markdown_document::codeLanguage(QString(), _options.defaultLanguage);
    _html += QStringLiteral(
                 "<span style=\"font-family: '%1'; font-weight: 600; font-size: %2px; "
                 "color: %3; background-color: %4; white-space: pre;\">")
                 .arg(_options.codeFontFamily.toHtmlEscaped())
                 .arg(_options.codeFontSize)
                 .arg(theme.text.name(), theme.background.name()) +
             code_highlighter::highlightedHtml(_code, language, theme) + QStringLiteral("</span>");
    _code.clear();
    // text() returns early inside a code span without setting this; without it a paragraph of
    // nothing but code would be dropped.
    _hasContent = true;
  }

  // The joined text of adjacent runs, with mentions (not inside links) and short codes.
  void flush() {
    if (_pending.isEmpty()) return;
    const QString text = std::move(_pending);
    _pending.clear();
    const bool mentions = _options.mentionPattern && _linkDepth == 0;
    // Text before at has been written; searchFrom is where the next search begins. They part only
    // after an unknown short code, which is passed over but still has to be written as text.
    qsizetype at = 0;
    qsizetype searchFrom = 0;
    while (searchFrom < text.size()) {
      QRegularExpressionMatch mention;
      // Searches from an offset in the whole text instead of in a substring, so word boundaries
      // still see the character before it.
      if (mentions) mention = _options.mentionPattern->match(text, searchFrom);
      QRegularExpressionMatch code;
      if (_options.emojiShortCodes) code = shortCodePattern().match(text, searchFrom);
      const bool hasMention = mention.hasMatch();
      const bool hasCode = code.hasMatch();
      if (!hasMention && !hasCode) break;
      // The earlier match wins. In "hi @Ann :smile:" the mention at 3 comes before the code at 8:
      // "hi " and the link are written, at moves to 7, and the next round handles the code.
      if (hasMention && (!hasCode || mention.capturedStart() <= code.capturedStart())) {
        _html += text.mid(at, mention.capturedStart() - at).toHtmlEscaped();
        // The name as typed, which may differ in case from the list's spelling, as the pattern
        // ignores case.
        const QString name = mention.captured(1);
        _html += QStringLiteral("<a href=\"%1\">")
                     .arg(escapedAttribute(markdown_document::mentionTarget(name))) +
                 (QStringLiteral("@") + name).toHtmlEscaped() + QStringLiteral("</a>");
        at = searchFrom = mention.capturedEnd();
        continue;
      }
      const std::optional<QString> emoji = emojiForShortCode(code.capturedView(1));
      if (!emoji) {
        // The closing colon may open the next code.
        searchFrom = code.capturedEnd() - 1;
        continue;
      }
      _html += text.mid(at, code.capturedStart() - at).toHtmlEscaped() + emoji->toHtmlEscaped();
      at = searchFrom = code.capturedEnd();
    }
    // The rest after the last replacement, or the whole text when there was none.
    _html += text.mid(at).toHtmlEscaped();
  }

  // Held by reference, so the options must outlive the builder; in parse() they do.
  const MarkdownOptions& _options;
  MarkdownDocument _document;
  // The containers open now, outermost first.
  std::vector<OpenTag> _open;
  QString _html;
  QString _pending;
  QString _code;
  QString _codeLanguage;
  bool _hasContent = false;
  bool _inCodeBlock = false;
  bool _inCodeSpan = false;
  int _linkDepth = 0;
};

}  // namespace

namespace markdown_document {

// Builds one pattern for all names, with the name as group 1, which flush() relies on. Names are
// escaped, so the dot in "a.b" matches only a dot. Empty names are skipped, as an empty
// alternative would make a bare @ before any word a mention. With no names left there is no
// pattern, and flush() looks for no mentions.
std::optional<QRegularExpression> mentionPattern(const QStringList& names) {
  QStringList escaped;
  for (const QString& name : names) {
    if (!name.isEmpty()) escaped << QRegularExpression::escape(name);
  }
  if (escaped.isEmpty()) return std::nullopt;
  // Unicode properties let the word boundary treat letters such as "Ä" as part of a word; without
  // them "@Änne" would not match.
  return QRegularExpression(QStringLiteral("@\\b(") + escaped.join(u'|') + QStringLiteral(")\\b"),
                            QRegularExpression::CaseInsensitiveOption |
                                QRegularExpression::MultilineOption |
                                QRegularExpression::UseUnicodePropertiesOption);
}

// "Ann Lee" becomes "mention:Ann%20Lee". The result is not HTML-escaped: "&" and "'" stay, so
// flush() escapes it for the attribute.
QString mentionTarget(const QString& name) {
  // Dart's full-URI encoding: reserved characters stay, the rest is percent-encoded.
  return QStringLiteral("mention:") +
         QString::fromLatin1(QUrl::toPercentEncoding(name, "!#$&'()*+,/:;=?@-._~"));
}

// The block's own info string comes first, then the default, then plain text; an info string of
// spaces counts as missing.
QString codeLanguage(const QString& info, const std::optional<QString>& defaultLanguage) {
  const QString name = !info.trimmed().isEmpty() ? info.trimmed()
                       : defaultLanguage         ? *defaultLanguage
                                                 : code_highlighter::kPlaintext;
  return code_highlighter::languageNamed(name);
}

MarkdownDocument parse(const QString& markdown, const MarkdownOptions& options) {
  Builder builder(options);
  // Zeroed so that the callbacks not set here stay null; md4c expects 0 as the ABI version.
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_DIALECT_GITHUB;
  // md4c takes C function pointers, so the lambdas capture nothing and get the builder back from
  // the user data pointer given to md_parse().
  parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
    return static_cast<Builder*>(self)->enterBlock(type, detail);
  };
  parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
    return static_cast<Builder*>(self)->leaveBlock(type);
  };
  parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
    return static_cast<Builder*>(self)->enterSpan(type, detail);
  };
  parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
    return static_cast<Builder*>(self)->leaveSpan(type);
  };
  parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    return static_cast<Builder*>(self)->text(type, text, size);
  };
  // Kept in a variable because md4c's callbacks point into this buffer during the parse. The
  // builder converts the pieces to QString, so the document does not depend on it afterwards.
  const QByteArray utf8 = markdown.toUtf8();
  md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
  return builder.finish();
}

}  // namespace markdown_document
}  // namespace mervo
