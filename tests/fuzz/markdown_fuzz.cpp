// Received Markdown (message texts, shared .md files): md4c's callbacks become our block model
// whatever the input; raw HTML and images never reach the rich text as markup.
#include "fuzz_target.h"

#include "ui/messages/markdown_document.h"

MERVO_FUZZ_TARGET(markdown) {
  mervo::MarkdownOptions options;
  options.mentionPattern = mervo::markdown_document::mentionPattern(
      {QStringLiteral("Eva"), QStringLiteral("Ben Ott"), QStringLiteral("İpek")});
  options.emojiShortCodes = true;
  const QString text = QString::fromUtf8(mervo::fuzz::bytesOf(data, size));
  const mervo::MarkdownDocument document = mervo::markdown_document::parse(text, options);
  for (const mervo::MarkdownBlock& block : document.blocks) {
    if (block.kind == mervo::MarkdownBlock::Kind::code) {
      MERVO_FUZZ_CHECK(block.html.isEmpty());
      MERVO_FUZZ_CHECK(mervo::code_highlighter::knowsLanguage(block.language));
    } else {
      MERVO_FUZZ_CHECK(!block.html.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
      MERVO_FUZZ_CHECK(!block.html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    }
  }
}
