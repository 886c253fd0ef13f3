// One row of a chat list: avatar, title, preview line, date with the marks, and the unread
// badge. A tap marks the chat read first and only then reports the selection.
#pragma once

#include "ui/chat_list/chat_list_item_widget.h"
#include "ui/chat_list/chat_list_row.h"

#include <QLabel>
#include <QStaticText>
#include <QTextLayout>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatListRep;
class ChatListSource;
class Contact;

// The preview of the last message: the own message's state, the message's icon, a group
// sender's short name and the text, in at most two lines cut with an ellipsis.
class ChatListPreviewLine : public QWidget {
  Q_OBJECT

 public:
  ChatListPreviewLine(std::shared_ptr<ChatListRep> rep, bool isGroup, bool isPinned,
                      QWidget* parent = nullptr);
  const ChatListPreview& preview() const { return _preview; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The lines the preview takes at the present width (1 or 2; 0 without text).
  int lineCount();
  QFont textFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The lines as laid out for one width, font and prefix colour: a row repainted as it is
  // (a scroll step, a filter key that keeps it) shapes its text again only when one changes.
  struct Laid {
    // Declared: clang 14 finds a nested class with member initialisers not default-constructible
    // while the enclosing class is incomplete, and std::optional keeps that answer.
    Laid() {}
    int width = 0;
    qreal x = 0;
    qreal devicePixelRatio = 1;
    QFont font;
    QColor prefixColor;
    std::unique_ptr<QTextLayout> layout;
    std::unique_ptr<QTextLayout> second;
  };
  void layOut(const QFont& font, qreal x, const QColor& prefixColor);
  ChatListPreview _preview;
  bool _isPinned;
  std::optional<Laid> _laid;
};

// A label of one plain line that keeps its text shaped between paints: a filter key repaints
// every row it moves, and a plain label shapes its text again at each paint. Rich text,
// pictures and wrapped text paint as a label does.
class ChatListTextLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStaticText _shaped;
  QString _shapedText;
  QFont _shapedFont;
  qreal _shapedRatio = 0;
};

// The invitation texts of a chat that is not accepted yet.
QLabel* newChatInvitationWidget(QWidget* parent = nullptr);
QLabel* newGroupInvitationWidget(QWidget* parent = nullptr);

class ChatListEntryWidget final : public ChatListItemWidget {
  Q_OBJECT

 public:
  ChatListEntryWidget(std::shared_ptr<Chat> chat, std::function<void()> onChatSelected,
                      bool isSelected, bool selectionMode, std::function<void()> onLongPress = {},
                      std::function<void(std::shared_ptr<Chat>)> onChatChanged = {},
                      ChatListSource* source = nullptr, QWidget* parent = nullptr);

  const ChatListRowDescription& description() const { return _row; }
  // True when a new row for `chat` would show what this one shows: a rebuilt list keeps it.
  bool showsUnchanged(const std::shared_ptr<Chat>& chat, bool isSelected) const;

 protected:
  void draw() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeBadge();
  void checkGroupTrust();
  ChatListRowDescription describe() const;
  std::shared_ptr<Contact> avatarContact() const;

  bool _selectionMode;
  ChatListRowDescription _row;
  std::shared_ptr<Contact> _drawnContact;
  QColor _drawnForeground;
  QWidget* _avatarHolder;
  QLabel* _title;
  QWidget* _subtitleHolder;
  QWidget* _subtitle = nullptr;
  QLabel* _date;
  QLabel* _question;
  QWidget* _marks;
  QLabel* _badge;
  // The group's trust check (its avatar's ring) runs after the row is painted.
  bool _trustCheckDue = false;
};

}  // namespace mervo
