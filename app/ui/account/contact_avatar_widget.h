// The avatars of persons: the round contact avatar (static, and the tappable one that opens the
// contact), the large contact avatar with name and status, the system contact's avatar and the
// own account's avatar; and the picture box the large avatars share, round or enlarged.
#pragma once

#include "functions/change_notifier.h"
#include "model/chat_message.h"
#include "ui/account/avatar_rules.h"

#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace mervo {

class Account;
class Contact;
class ContactTrustWidget;

// The contact details page, built by the contact screens; until they install theirs a tap on a
// round avatar opens nothing.
class ContactDetailsScreens {
 public:
  virtual ~ContactDetailsScreens() = default;
  // `onActionButtonClicked` gets the contact's GUID and the button; true skips the page's own
  // handling of it.
  virtual QWidget* contactWidget(
      QString contactGuid, bool hideButtonRow, bool showChatButton,
      std::function<bool(QString, InfoButton)> onActionButtonClicked) = 0;

  static ContactDetailsScreens* current();
  static void install(ContactDetailsScreens* screens);
};

// The box the large avatars paint into: a circle of the diameter while round, a rectangle of
// the enlarged size otherwise; each change animates for a second with an elastic-out curve.
class AvatarPictureBox : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QSize boxSize READ boxSize WRITE setBoxSize)

 public:
  using Painter = std::function<void(QPainter&, const QRectF&, bool round)>;
  static constexpr int kAnimationMs = 1000;

  AvatarPictureBox(double diameter, Painter painter, QWidget* parent = nullptr);

  QSize boxSize() const { return size(); }
  void setBoxSize(QSize size);
  bool isRound() const { return _round; }
  double diameter() const { return _diameter; }
  // Keeps the state; a round box takes the new diameter at once.
  void setDiameter(double diameter);
  // Animated.
  void setRound(bool round, QSize enlargedSize = {});
  // Round at once, without animation.
  void resetRound();
  QPropertyAnimation* animation() const { return _animation; }

 Q_SIGNALS:
  void tapped();
  void roundChanged(bool round);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSize roundSize() const;
  Painter _painter;
  double _diameter;
  bool _round = true;
  QPropertyAnimation* _animation;
};

// The enlarged size of a picture in `column`: the column's width as laid out (the screen's
// when it is not laid out yet), the height by the picture's proportions.
QSize enlargedPictureSize(const QWidget* column, const QImage& picture);

class SimpleStaticContactAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  SimpleStaticContactAvatarWidget(std::shared_ptr<Contact> contact, double size,
                                  bool showTrustBorder, bool showProfileImage, bool showShadow,
                                  QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const std::shared_ptr<Contact>& contact() const { return _contact; }
  // What the circle shows without a picture.
  QString initialsText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the paint reads, read once for the paint and for the shadow's key alike.
  struct Look {
    QBrush fill;
    QImage picture;
    QString text;
    QFont font;
    std::optional<QColor> border;
  };
  Look look() const;

  std::shared_ptr<Contact> _contact;
  double _size;
  bool _showTrustBorder;
  bool _showProfileImage;
};

class SimpleContactAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  SimpleContactAvatarWidget(std::shared_ptr<Contact> contact, double size, bool showTrustBorder,
                            bool showProfileImage, bool opensContact, bool showTrustBadge,
                            QWidget* parent = nullptr);
  bool reactsToTap() const { return _reactsToTap; }
  ContactTrustWidget* trustBadge() const { return _badge; }
  SimpleStaticContactAvatarWidget* avatar() const { return _avatar; }
  // What a tap does: the contact page in a floating sheet.
  void openContact();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<Contact> _contact;
  SimpleStaticContactAvatarWidget* _avatar;
  ContactTrustWidget* _badge = nullptr;
  bool _reactsToTap;
};

class ContactAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  ContactAvatarWidget(std::shared_ptr<Contact> contact, ContactAvatarSize size, bool showName,
                      bool isEditing, QWidget* parent = nullptr);
  ~ContactAvatarWidget() override;

  AvatarPictureBox* pictureBox() const { return _box; }
  QLabel* nameLabel() const { return _name; }
  QLabel* statusLabel() const { return _status; }
  ContactTrustWidget* trustWidget() const { return _trust; }
  const QString& nickName() const { return _nickName; }
  // The change handler of the contact notifications.
  void stateChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void readContact(bool mayRefresh);
  static QCoro::Task<> refreshContact(QPointer<ContactAvatarWidget> self,
                                      std::shared_ptr<Contact> contact);
  void redraw();
  void paintPicture(QPainter& painter, const QRectF& area, bool round);
  void toggle();

  std::shared_ptr<Contact> _contact;
  ContactAvatarSize _size;
  bool _showName;
  QString _nickName;
  bool _hasPicture = false;
  bool _deletedAccount = false;
  bool _refreshing = false;
  QImage _picture;
  QVBoxLayout* _layout = nullptr;
  AvatarPictureBox* _box = nullptr;
  ContactTrustWidget* _trust = nullptr;
  QLabel* _name = nullptr;
  QLabel* _status = nullptr;
  ChangeSubscription _providerListener;
  ChangeSubscription _managerListener;
};

class SystemContactAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SystemContactAvatarWidget(double size, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double _size;
  QImage _logo;
};

// Reads the current account once; the pages that show it call setValues on every redraw, which
// reads again and makes an enlarged picture round, as a new avatar would.
class AccountAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  AccountAvatarWidget(bool compact, std::optional<QString> nickname,
                      std::optional<QByteArray> profileImage, AccountAvatarSize size, bool showName,
                      QWidget* parent = nullptr);

  void setValues(std::optional<QString> nickname, std::optional<QByteArray> profileImage);
  AvatarPictureBox* pictureBox() const { return _box; }
  const QString& nickName() const { return _nickName; }
  bool hasPicture() const { return !_picture.isNull(); }
  // The initials drawn without a picture; empty without an account.
  const QString& initialsText() const { return _initials; }
  QLabel* nameLabel() const { return _name; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void read();
  void paintPicture(QPainter& painter, const QRectF& area, bool round);

  bool _compact;
  std::optional<QString> _nickname;
  std::optional<QByteArray> _profileImage;
  AccountAvatarSize _size;
  bool _showName;
  std::shared_ptr<Account> _account;
  QString _nickName;
  QString _initials;
  QImage _picture;
  QVBoxLayout* _layout = nullptr;
  AvatarPictureBox* _box = nullptr;
  QLabel* _name = nullptr;
  QLabel* _status = nullptr;
};

namespace avatar_painting {
// The font of a theme text size, in the weight given.
QFont themeFont(const QWidget* context, double logicalPixels, QFont::Weight weight = QFont::Normal);
// A circle or rectangle in the fill, covered by the picture when there is one, else the text
// centred in white; then the border when given.
void paintAvatar(QPainter& painter, const QRectF& area, bool round, const QBrush& fill,
                 const QImage& picture, const QString& text, const QFont& font,
                 std::optional<QColor> border, double borderWidth);
// The picture in `bytes` decoded and scaled to cover `area` at the device pixel ratio, kept in
// a bounded cache per picture and size: list rows repaint their avatars at every scroll step.
// Null for no picture or one that does not decode.
QImage pictureAtSize(const std::optional<QByteArray>& bytes, QSizeF area, qreal devicePixelRatio);
// Starts decoding that picture in a worker, for a widget that paints it soon: a screen's first
// frame decodes its avatars beside the building of its rows, not one after another in its paint.
void preparePictureAtSize(const std::optional<QByteArray>& bytes, QSizeF area,
                          qreal devicePixelRatio);
// Pictures pictureAtSize decoded itself, none being prepared; for tests.
int picturesDecodedUnpreparedForTests();
// paintAvatar through a bounded cache of painted avatars by look, size and pixel ratio: a list
// repaints the same avatars at every scroll step and search key. Painters that scale or rotate
// paint directly.
void paintAvatarCached(QPainter& painter, const QRect& area, qreal devicePixelRatio, bool round,
                       const QBrush& fill, const QImage& picture, const QString& text,
                       const QFont& font, std::optional<QColor> border, double borderWidth);
// The bytes of what paintAvatar draws but the area: a shadow's look key.
QByteArray lookKey(const QBrush& fill, const QImage& picture, const QString& text,
                   const QFont& font, std::optional<QColor> border);
// The shadow of a round avatar: offset (1.5, 1), blur radius 3, black or 0xFFE6E8EB in dark.
// With a look key it keeps the shadowed avatar and draws it again while the key stays.
void addAvatarShadow(QWidget* widget, std::function<QByteArray()> lookKey = {});
}  // namespace avatar_painting

}  // namespace mervo
