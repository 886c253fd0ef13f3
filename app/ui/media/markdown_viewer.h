// The full-screen pages for text files and Markdown texts: MarkdownViewer reads a text-like
// attachment in a worker and shows Markdown formatted and anything else as one highlighted
// code block; SimpleMarkdownViewer shows a given text (help pages, terms, an update's notes).
#pragma once

#include "ui/shared/file_screen_functions.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace mervo {

class ChatMessage;
class FileData;

namespace markdown_util {

// The 59 extensions of text files the viewer opens, with their dots, in the kept order.
const QStringList& supportedExtensions();
// True when the path's or name's extension, lower-cased, is one of them.
bool isSupportedMDFileFormat(const QString& pathOrName);
// The highlighter language of an extension without dot ("markdown", "cpp", …; "plaintext").
QString languageForExtension(const QString& extension);
// The path's extension lower-cased with every "." removed, looked up in the language table.
QString languageForPath(const QString& path);
// What the viewer draws: the content itself for Markdown, else one fenced code block of it.
QString viewerContent(const QString& content, const QString& language);

struct TextFileRead {
  std::optional<QString> text;  // the file decoded as strict UTF-8
  QString error;                // why not, when there is no text
};
// Blocking: run it in a worker.
TextFileRead readTextFile(const QString& path);

}  // namespace markdown_util

// A source file's one big code block: a read-only plain-text view that lays out lazily, filled
// chunk by chunk so that the event loop keeps turning, highlighted by the same lexer.
class LargeCodeView : public QPlainTextEdit {
  Q_OBJECT

 public:
  LargeCodeView(QString code, QString language, QWidget* parent = nullptr);
  bool filled() const { return _next >= _code.size(); }

 private:
  void appendChunk();

  QString _code;
  qsizetype _next = 0;
};

// A scrolling Markdown view padded 16: the plain dialect, code in `language` by default, links
// through openUrl.
class SimpleMarkdownWidget : public QScrollArea {
  Q_OBJECT

 public:
  SimpleMarkdownWidget(const QString& content, QString language, QWidget* parent = nullptr);
};

class SimpleMarkdownViewer : public QWidget {
  Q_OBJECT

 public:
  // No content (as opposed to an empty text) shows "No content available".
  SimpleMarkdownViewer(std::optional<QString> content, QString language,
                       std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> fileData,
                       QString title, QWidget* parent = nullptr);
  bool captionClosed() const { return _captionClosed; }
  // Closes the caption overlay for the life of the page (its close button does this).
  void closeCaption();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void placeOverlay();

  std::optional<QString> _content;
  QString _language;
  std::shared_ptr<ChatMessage> _message;
  std::shared_ptr<FileData> _fileData;
  QString _title;
  QString _shareKey;
  bool _captionClosed = false;
  QWidget* _body = nullptr;
  QPointer<QWidget> _overlay;
  QPointer<QWidget> _closeButton;
};

class MarkdownViewer : public QWidget {
  Q_OBJECT

 public:
  MarkdownViewer(std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> fileData,
                 QWidget* parent = nullptr);
  const QString& language() const { return _language; }
  bool loading() const { return _loading; }

 private:
  static QCoro::Task<> read(QPointer<MarkdownViewer> self, QString path);
  void showPage(QWidget* page);

  std::shared_ptr<ChatMessage> _message;
  std::shared_ptr<FileData> _fileData;
  QString _title;
  QString _language;
  bool _loading = true;
  QStackedLayout* _pages = nullptr;
};

namespace markdown_functions {

// With the root navigator: the viewer's page until it is closed; without one, nothing.
QCoro::Task<> showMarkdownViewer(std::shared_ptr<ChatMessage> message,
                                 std::shared_ptr<FileData> fileData);
// The text as Markdown under the title: no share control and no caption.
QCoro::Task<> previewMarkdownContent(QWidget* context, std::optional<QString> markdown,
                                     QString title);

}  // namespace markdown_functions

// The port's implementation that the screens install.
class MarkdownContentPreview final : public MarkdownPreview {
 public:
  void previewMarkdownContent(QWidget* context, const QString& markdown,
                              const QString& title) override;
};

}  // namespace mervo
