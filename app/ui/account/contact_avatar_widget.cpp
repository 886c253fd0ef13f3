/*
 * Draws avatars for contacts, the system contact and the own account, and caches the expensive
 * steps. Image bytes are decoded at the wanted pixel size, in a worker when prepared early, and
 * kept in a cache held on the event loop's thread; small contact avatars are also kept as finished
 * images. The large avatars decode the full picture into a field and paint through a callback
 * given to AvatarPictureBox, which animates between the round and the enlarged form and reports
 * the change, so that its owner can adapt margins and markers. A contact page is opened through an
 * installed ContactDetailsScreens, which has to be set beforehand.
 */
#include "ui/account/contact_avatar_widget.h"

#include "config/application_configuration.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "functions/memory_image.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "model/contact.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/kernel/drop_shadow.h"
#include "ui/shared/badges.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QCache>
#include <QDataStream>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QFuture>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace mervo {
namespace {

const Logger contactAvatarLogger(QStringLiteral("ContactAvatarWidget"));
const Logger accountAvatarLogger(QStringLiteral("AccountAvatarWidget"));

// Returns a reference to the static pointer, so install() can assign through it while current()
// reads it. It stays null until something is installed.
ContactDetailsScreens*& installedDetailsScreens() {
  static ContactDetailsScreens* screens = nullptr;
  return screens;
}

// Margin above the picture while it is round, and below the name when names are shown.
constexpr int kSpaceAround = 12;
// Cache costs are counted in bytes of pixel data. At four bytes per pixel a 200x200 picture costs
// 160000, so about a hundred of them fit.
constexpr qsizetype kAvatarCacheBytes = 16 * 1024 * 1024;
constexpr qsizetype kPaintedAvatarCacheBytes = 4 * 1024 * 1024;
constexpr int kNameGap = 5;
constexpr int kOnlineDot = 32;
constexpr int kTrustMarker = 40;

const PlatformColors& colorsOf(const QWidget* widget) {
  return PlatformTheme::instance().themeColorsOf(widget);
}

// Phones get three quarters of the base: 200 becomes 150. The result may be fractional and is
// rounded when the box takes its size.
double largeDiameter(double base) {
  return DeviceState::isNotTabletOrDesktop() ? base * 0.75 : base;
}

// Absent bytes and arrays of at most one byte count as no picture and give a null image, which the
// painting code answers with initials. picturePixels() applies the same limit.
QImage decoded(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->size() <= 1) return {};
  return pictureFromData(*bytes);
}

QLabel* centredLabel(QWidget* parent, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(font);
  // With an ignored width the text cannot widen the column. Otherwise the elided text would help
  // decide the very width it is cut to.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// The label shows the text cut with an ellipsis at its width.
void setElided(QLabel* label, const QString& text, int width) {
  // The tooltip holds the full text, as the label itself may show a shortened one. The width is
  // raised to at least 1 because a widget may not have been laid out yet.
  label->setToolTip(text);
  label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, std::max(1, width)));
}

}  // namespace

// May return null, so callers have to check before they open a page.
ContactDetailsScreens* ContactDetailsScreens::current() {
  return installedDetailsScreens();
}
// Stores the bare pointer and takes no ownership: the object must outlive its use here, and
// installing another does not delete the former. Passing null uninstalls.
void ContactDetailsScreens::install(ContactDetailsScreens* screens) {
  installedDetailsScreens() = screens;
}

namespace avatar_painting {

QFont themeFont(const QWidget* context, double logicalPixels, QFont::Weight weight) {
  return PlatformTheme::instance().fontOf(context, logicalPixels, weight);
}

namespace {

// The bytes' hash and length name the picture; a collision of both is not to be expected.
QString pictureKey(const QByteArray& bytes, QSize pixels) {
  return QStringLiteral("%1:%2:%3x%4")
      .arg(qHash(bytes))
      .arg(bytes.size())
      .arg(pixels.width())
      .arg(pixels.height());
}

// Runs in any thread.
QImage decodedAtSize(const QByteArray& bytes, QSize pixels, qreal devicePixelRatio) {
  // The wanted size goes to the decoder first, then the image is scaled to cover it. A picture
  // twice as wide as high, wanted at 96x96, becomes 192x96; the excess is clipped when painting.
  // Bytes that cannot be decoded give a null image.
  QImage image = pictureFromData(bytes, pixels);
  if (image.isNull()) return {};
  image = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

// The pictures at their sizes, and those still decoding in workers; on the event loop's thread.
struct Pictures {
  // The cache owns its images and drops the least recently used ones when the byte limit is
  // passed, so a pointer from object() must not be held across an insert.
  QCache<QString, QImage> kept{kAvatarCacheBytes};
  QHash<QString, QFuture<QImage>> decoding;

  // A failed decode is not remembered, so the same bytes are tried again at the next request. The
  // cost is at least 1, and the copied QImage shares its pixels with the caller's.
  void keep(const QString& key, const QImage& image) {
    if (image.isNull()) return;
    kept.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
  }
};
Pictures& pictures() {
  static Pictures all;
  return all;
}
// Counts decodes done inside pictureAtSize() that no worker had been started for.
int g_decodedByPaint = 0;

// The pixels a picture covers `area` with, or nothing when there is no picture to draw.
std::optional<QSize> picturePixels(const std::optional<QByteArray>& bytes, QSizeF area,
                                   qreal devicePixelRatio) {
  if (!bytes || bytes->size() <= 1) return std::nullopt;
  // From logical to device pixels, rounded: 48 at a ratio of 1.5 gives 72. An area that rounds to
  // zero in either direction has nothing to draw.
  const QSize pixels = (area * devicePixelRatio).toSize();
  if (pixels.isEmpty()) return std::nullopt;
  return pixels;
}

}  // namespace

// Starts decoding ahead of the first paint. Must be called on the event loop's thread, since the
// maps are not locked. The area and ratio have to match those of the later pictureAtSize() call,
// or the keys differ and the work is not found.
void preparePictureAtSize(const std::optional<QByteArray>& bytes, QSizeF area,
                          qreal devicePixelRatio) {
  const std::optional<QSize> pixels = picturePixels(bytes, area, devicePixelRatio);
  if (!pixels || !qApp) return;
  Pictures& all = pictures();
  const QString key = pictureKey(*bytes, *pixels);
  // A picture already decoded or on its way is not started twice, so many avatars of one contact
  // at one size share a single decode.
  if (all.kept.contains(key) || all.decoding.contains(key)) return;
  QFuture<QImage> decoding =
      QtConcurrent::run(&workerPool(), decodedAtSize, *bytes, *pixels, devicePixelRatio);
  // Entered before the continuation is attached, so that its remove() finds the entry even when
  // the worker has finished already.
  all.decoding.insert(key, decoding);
  // A picture no paint asked for meanwhile is kept for the first one.
  decoding.then(qApp, [key](const QImage& image) {
    Pictures& all = pictures();
    // The removal fails when pictureAtSize() took the future out in the meantime. That call keeps
    // the image itself, so nothing is left to do here.
    if (all.decoding.remove(key)) all.keep(key, image);
  });
}

// Looks in the cache first, then among the running decodes, and decodes on the spot as the last
// resort. May therefore block the calling thread; preparePictureAtSize() is there to make that
// rare.
QImage pictureAtSize(const std::optional<QByteArray>& bytes, QSizeF area, qreal devicePixelRatio) {
  const std::optional<QSize> pixels = picturePixels(bytes, area, devicePixelRatio);
  if (!pixels) return {};
  Pictures& all = pictures();
  const QString key = pictureKey(*bytes, *pixels);
  // Returned as a copy sharing the pixels, so it stays valid when the cache later drops the entry.
  if (const QImage* hit = all.kept.object(key)) return *hit;
  // One a worker decodes is waited for (or decoded here when no worker took it yet).
  QImage image;
  if (all.decoding.contains(key)) {
    // Taking the future out tells the waiting continuation that this call keeps the result.
    QFuture<QImage> decoding = all.decoding.take(key);
    decoding.waitForFinished();
    // A future can finish without a result, for example when cancelled, and result() may not be
    // called then. The image stays null and the avatar falls back to its text.
    if (decoding.resultCount() > 0) image = decoding.result();
  } else {
    ++g_decodedByPaint;
    image = decodedAtSize(*bytes, *pixels, devicePixelRatio);
  }
  all.keep(key, image);
  return image;
}

int picturesDecodedUnpreparedForTests() {
  return g_decodedByPaint;
}

// Paints in layers: fill, then the picture or, without one, the text, and the border last. The
// text is not drawn under a picture, even a partly transparent one. The painter's state is saved
// and restored, so callers keep their own clip, pen and font.
void paintAvatar(QPainter& painter, const QRectF& area, bool round, const QBrush& fill,
                 const QImage& picture, const QString& text, const QFont& font,
                 std::optional<QColor> border, double borderWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  if (round) {
    shape.addEllipse(area);
  } else {
    shape.addRect(area);
  }
  // The clip cuts off the parts of the picture that reach past the area, as well as the corners
  // around a circle.
  painter.setClipPath(shape);
  painter.fillPath(shape, fill);
  if (!picture.isNull()) {
    // Scaled to cover the area, centred.
    const QSizeF scaled =
        QSizeF(picture.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    // A 300x200 picture in a 100x100 area is scaled to 150x100 and starts at x = 50 - 75 = -25, so
    // 25 units are cut off on both sides.
    const QRectF target(area.center().x() - scaled.width() / 2,
                        area.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
    painter.drawImage(target, picture);
  } else if (!text.isEmpty()) {
    painter.setPen(Qt::white);
    // The style's size, made smaller where the text would run past the circle: the initials
    // stay within the square inscribed in it (0.7 of the diameter).
    QFont fitted = font;
    const double room = std::min(area.width(), area.height()) * (round ? 0.7 : 0.85);
    const double wide = QFontMetricsF(fitted).horizontalAdvance(text);
    // In a circle of 40 the room is 28. Text 35 wide at 20 pixels is shrunk to 20 * 28 / 35 = 16
    // pixels; text that fits keeps its size.
    if (wide > room && wide > 0) {
      // A font set in points reports a pixel size of -1, so the size is read and written back in
      // the unit the font was made with.
      const double size = fitted.pixelSize() > 0 ? fitted.pixelSize() : fitted.pointSizeF();
      const double smaller = std::max(1.0, size * room / wide);
      if (fitted.pixelSize() > 0) {
        // Cutting off the fraction rounds down, which keeps the text within the room; the lower
        // bound of 1 keeps the size valid.
        fitted.setPixelSize(std::max(1, int(smaller)));
      } else {
        fitted.setPointSizeF(smaller);
      }
    }
    painter.setFont(fitted);
    painter.drawText(area, Qt::AlignCenter, text);
  }
  painter.setClipping(false);
  if (border && borderWidth > 0 && border->alpha() > 0) {
    QPen pen(*border, borderWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path. Moving the path inwards by half the width, 1 for a border of
    // 2, keeps the whole stroke inside the area.
    const double inset = borderWidth / 2;
    const QRectF edge = area.adjusted(inset, inset, -inset, -inset);
    if (round) {
      painter.drawEllipse(edge);
    } else {
      painter.drawRect(edge);
    }
  }
  painter.restore();
}

// Paints through a cache of finished images shared by all callers. The key joins the look with the
// pixel size, ratio, shape and border width, so a new parameter that changes the result must go
// into the key too, or stale images would be shown.
void paintAvatarCached(QPainter& painter, const QRect& area, qreal devicePixelRatio, bool round,
                       const QBrush& fill, const QImage& picture, const QString& text,
                       const QFont& font, std::optional<QColor> border, double borderWidth) {
  const QSize pixels = (QSizeF(area.size()) * devicePixelRatio).toSize();
  // The stored image fits a painter that is at most translated. Under scaling or rotation it would
  // be resampled and blurred, so the avatar is then painted directly.
  if (pixels.isEmpty() || painter.transform().type() > QTransform::TxTranslate) {
    paintAvatar(painter, QRectF(area), round, fill, picture, text, font, border, borderWidth);
    return;
  }
  QByteArray key = lookKey(fill, picture, text, font, border);
  // Append writes the geometry after the bytes of the look and leaves those in place.
  QDataStream out(&key, QIODevice::Append);
  out << pixels << devicePixelRatio << round << borderWidth;
  static QCache<QByteArray, QImage> painted(kPaintedAvatarCacheBytes);
  if (const QImage* image = painted.object(key)) {
    painter.drawImage(area.topLeft(), *image);
    return;
  }
  auto made = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, the painter on the image works in logical units: an area of 40 at a ratio
  // of 2 fills 80 pixels.
  made->setDevicePixelRatio(devicePixelRatio);
  made->fill(Qt::transparent);
  QPainter onImage(made.get());
  // Painted at the origin instead of at the area's position, so avatars in different places can
  // share the image.
  paintAvatar(onImage, QRectF(QPointF(0, 0), QSizeF(area.size())), round, fill, picture, text, font,
              border, borderWidth);
  // The painter has to finish before the image is drawn from and handed over, as it must not
  // outlive its device.
  onImage.end();
  painter.drawImage(area.topLeft(), *made);
  // One larger than the whole cache is painted from here each time (the cache would delete it).
  const qsizetype cost = std::max<qsizetype>(1, made->sizeInBytes());
  // The cost was computed beforehand because release() empties the pointer and the order in which
  // arguments are evaluated is not fixed. From here on the cache owns the image.
  if (cost <= painted.maxCost()) painted.insert(key, made.release(), cost);
}

// Serialises what decides the look apart from size and shape, which paintAvatarCached() adds.
// Whether there is a border is written separately, so a missing border and an invalid colour give
// different keys.
QByteArray lookKey(const QBrush& fill, const QImage& picture, const QString& text,
                   const QFont& font, std::optional<QColor> border) {
  QByteArray key;
  QDataStream out(&key, QIODevice::WriteOnly);
  // A picture's cache key names its pixels: a new or changed picture has another.
  out << fill << picture.cacheKey() << picture.devicePixelRatio() << text << font.key()
      << border.has_value() << border.value_or(QColor());
  return key;
}

void addAvatarShadow(QWidget* widget, std::function<QByteArray()> lookKey) {
  auto* shadow = new CachedDropShadowEffect(widget);
  if (lookKey) {
    // Two kinds of avatar may read equal values and still paint differently.
    const QByteArray kind(widget->metaObject()->className());
    // The function is moved into the closure and called again for each key, so it reports the
    // widget's values at that moment. What it captures must live as long as the effect.
    shadow->setLookKey([kind, lookKey = std::move(lookKey)] { return kind + lookKey(); });
  }
  shadow->setOffset(1.5, 1);
  shadow->setBlurRadius(3);
  // Dark themes get a light shadow, as a black one would vanish against the background.
  shadow->setColor(PlatformTheme::instance().isDarkMode(widget) ? QColor::fromRgba(0xFFE6E8EB)
                                                                : QColor(Qt::black));
  // The widget takes ownership of the effect and deletes it, along with the key function.
  widget->setGraphicsEffect(shadow);
}

}  // namespace avatar_painting

using avatar_painting::paintAvatar;
using avatar_painting::themeFont;

// ---- the picture box

AvatarPictureBox::AvatarPictureBox(double diameter, Painter painter, QWidget* parent)
    : QWidget(parent),
      _painter(std::move(painter)),
      _diameter(diameter),
      _animation(new QPropertyAnimation(this, "boxSize", this)) {
  setObjectName(QStringLiteral("avatarPictureBox"));
  // The animation finds its property by the string "boxSize", so renaming the property would stop
  // it without a compile error.
  _animation->setDuration(kAnimationMs);
  _animation->setEasingCurve(QEasingCurve::OutElastic);
  setFixedSize(roundSize());
}

// Rounds to the nearest whole number, so a diameter of 37.5 gives a box of 38x38.
QSize AvatarPictureBox::roundSize() const {
  const int d = static_cast<int>(std::lround(_diameter));
  return {d, d};
}

void AvatarPictureBox::setBoxSize(QSize size) {
  // The elastic curve overshoots below zero at its start.
  setFixedSize(size.expandedTo(QSize(1, 1)));
  update();
}

// Resizes at once only when the box is round and at rest. An enlarged or moving box just stores
// the value, which roundSize() uses the next time it is called.
void AvatarPictureBox::setDiameter(double diameter) {
  if (diameter == _diameter) return;
  _diameter = diameter;
  if (_round && _animation->state() != QAbstractAnimation::Running) setFixedSize(roundSize());
}

// Switches the form at once and lets the size follow by animation, so painting and listeners
// already see the new form while the box still grows or shrinks. The enlarged size matters only
// when leaving the round form.
void AvatarPictureBox::setRound(bool round, QSize enlargedSize) {
  if (round == _round) return;
  _round = round;
  _animation->stop();
  // Starting from the present size lets a second tap during the animation turn back without a
  // jump.
  _animation->setStartValue(size());
  _animation->setEndValue(round ? roundSize() : enlargedSize);
  _animation->start();
  Q_EMIT roundChanged(round);
}

// Returns to the circle without animation, for when the picture is exchanged. The signal is sent
// only if the box was not round before.
void AvatarPictureBox::resetRound() {
  _animation->stop();
  const bool was = _round;
  _round = true;
  // Stopping the animation leaves the box at whatever size it had reached, so the size is set
  // explicitly.
  setFixedSize(roundSize());
  if (!was) Q_EMIT roundChanged(true);
}

void AvatarPictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_painter) _painter(painter, QRectF(rect()), _round);
}

void AvatarPictureBox::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the box does not count as a tap, so a press can be abandoned by moving
  // away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped();
  }
}

// Gives the width of the column and the height that keeps the proportions: 300 wide with a 600x400
// picture gives 300x200. A missing picture gives a square.
QSize enlargedPictureSize(const QWidget* column, const QImage& picture) {
  int width = column && column->testAttribute(Qt::WA_WState_Created) && column->isVisible()
                  ? column->width()
                  : 0;
  // A column not yet shown has no meaningful width, so the screen's is used, and 1 when there is
  // no screen.
  if (width <= 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    width = screen ? screen->geometry().width() : 1;
  }
  if (picture.isNull() || picture.width() <= 0) return {width, width};
  return {width, std::max(1, width * picture.height() / picture.width())};
}

// ---- round contact avatars

SimpleStaticContactAvatarWidget::SimpleStaticContactAvatarWidget(std::shared_ptr<Contact> contact,
                                                                 double size, bool showTrustBorder,
                                                                 bool showProfileImage,
                                                                 bool showShadow, QWidget* parent)
    : QWidget(parent),
      _contact(std::move(contact)),
      _size(size),
      _showTrustBorder(showTrustBorder),
      _showProfileImage(showProfileImage) {
  setObjectName(QStringLiteral("SimpleStaticContactAvatarWidget"));
  const int d = static_cast<int>(std::lround(size));
  setFixedSize(d, d);
  // Starts the decode while the widget is being built. It reads size(), so the fixed size must be
  // set before it. If the ratio is different by the time of painting, look() asks for another key
  // and decodes then.
  if (_showProfileImage && _contact && _contact->hasProfileImage()) {
    avatar_painting::preparePictureAtSize(_contact->currentProfileImage(), this->size(),
                                          devicePixelRatioF());
  }
  if (showShadow) {
    // Capturing this is sound because the widget owns the effect that holds the closure.
    avatar_painting::addAvatarShadow(this, [this] {
      const Look l = look();
      return avatar_painting::lookKey(l.fill, l.picture, l.text, l.font, l.border);
    });
  }
}

QSize SimpleStaticContactAvatarWidget::sizeHint() const {
  const int d = static_cast<int>(std::lround(_size));
  return {d, d};
}

QString SimpleStaticContactAvatarWidget::initialsText() const {
  return AvatarRules::initials(_contact.get());
}

// Gathers the values that paintEvent() draws and the shadow's key is made from, so both follow the
// same state. Nothing is stored: a changed contact or theme shows at the next call.
SimpleStaticContactAvatarWidget::Look SimpleStaticContactAvatarWidget::look() const {
  const PlatformColors& colors = colorsOf(this);
  Look look;
  look.picture = _showProfileImage && _contact && _contact->hasProfileImage()
                     ? avatar_painting::pictureAtSize(_contact->currentProfileImage(), size(),
                                                      devicePixelRatioF())
                     : QImage();
  // Without a contact the border takes the colour of the unspecified trust status. With the border
  // switched off it stays empty and none is drawn.
  if (_showTrustBorder) {
    look.border = _contact ? colors.trustColorForContact(_contact.get())
                           : colors.trustColorForTrustStatus(TrustStatus::unspecified);
  }
  look.font = themeFont(this, PlatformTheme::instance().themeOf(this).text.titleLarge());
  look.fill = colors.gradientForContactInitials(AvatarRules::fillName(_contact.get()));
  look.text = initialsText();
  return look;
}

void SimpleStaticContactAvatarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Look l = look();
  avatar_painting::paintAvatarCached(painter, rect(), devicePixelRatioF(), true, l.fill, l.picture,
                                     l.text, l.font, l.border, 2);
}

SimpleContactAvatarWidget::SimpleContactAvatarWidget(std::shared_ptr<Contact> contact, double size,
                                                     bool showTrustBorder, bool showProfileImage,
                                                     bool opensContact, bool showTrustBadge,
                                                     QWidget* parent)
    : QWidget(parent),
      _contact(contact),
      _avatar(new SimpleStaticContactAvatarWidget(contact, size, showTrustBorder, showProfileImage,
                                                  false, this)),
      _reactsToTap(AvatarRules::opensOnTap(opensContact, contact.get())) {
  setObjectName(QStringLiteral("SimpleContactAvatarWidget"));
  setFixedSize(_avatar->size());
  // The contact is dereferenced inside, so trustMark() must not answer badge when its first
  // argument says there is no contact.
  if (AvatarRules::trustMark(contact != nullptr, showTrustBorder, showTrustBadge) ==
      TrustMark::badge) {
    _badge = new ContactTrustWidget(*contact, 24, this);
    _badge->setFixedSize(24, 24);
    // For a size of 48 the badge goes to (24, 10): flush with the right edge and ending 14 above
    // the bottom.
    _badge->move(static_cast<int>(size - 24), static_cast<int>(size - 38));
  }
  if (_reactsToTap) setCursor(Qt::PointingHandCursor);
}

void SimpleContactAvatarWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (_reactsToTap && event->button() == Qt::LeftButton) openContact();
}

namespace {
// The parameters are taken by value because a coroutine may outlive its caller's arguments. The
// guarded pointer turns null if the avatar is deleted.
QCoro::Task<> showContactSheet(QPointer<QWidget> context, QString guid) {
  ContactDetailsScreens* screens = ContactDetailsScreens::current();
  if (!screens) {
    contactAvatarLogger.warning(QStringLiteral("openContact: no contact page"));
    co_return;
  }
  // Captures the bare screens pointer, which must therefore stay valid while the sheet is in use.
  DialogBuilder builder = [screens, guid](Navigator* navigator) -> QWidget* {
    QPointer<Navigator> nav(navigator);
    return screens->contactWidget(guid, false, true, [nav](QString contactGuid, InfoButton button) {
      // Only the chat button is acted on here; the others get false.
      if (button != InfoButton::chat) return false;
      // The sheet is closed before the chat opens. The guarded pointer is needed because the
      // button is pressed long after the builder ran, when the navigator may be gone.
      if (nav) nav->pop();
      runDetached(ApplicationState::instance().gotoChatWithContactGuid(contactGuid),
                  QStringLiteral("SimpleContactAvatarWidget.gotoChat"));
      return true;
    });
  };
  co_await floating_modal_widget::showFloatingModalBottomSheet(builder, context.data());
}
}  // namespace

// The check also protects the access to _contact below: opensOnTap() has to answer false for a
// null contact.
void SimpleContactAvatarWidget::openContact() {
  if (!_reactsToTap) return;
  runDetached(showContactSheet(QPointer<QWidget>(this), _contact->guid()),
              QStringLiteral("SimpleContactAvatarWidget.openContact"));
}

// ---- the large contact avatar

ContactAvatarWidget::ContactAvatarWidget(std::shared_ptr<Contact> contact, ContactAvatarSize size,
                                         bool showName, bool isEditing, QWidget* parent)
    : QWidget(parent), _size(size), _showName(showName) {
  setObjectName(QStringLiteral("ContactAvatarWidget"));
  contactAvatarLogger.fine(QStringLiteral("initState: called with isEditing = ") +
                           (isEditing ? QStringLiteral("true") : QStringLiteral("false")));
  if (!contact) {
    // Shown empty rather than ending the program.
    contactAvatarLogger.severe(QStringLiteral("No initial contact!"));
    // Leaves before the layout, the box and the listeners exist. Methods that use them must first
    // test _contact, as stateChanged() and redraw() do.
    return;
  }
  _contact = contact;
  if (!isEditing) {
    // Prefers the instance the manager holds under this guid, so that changes made to it show
    // here. If there is none, the given contact is used; while editing, the given one is kept in
    // any case.
    auto held = ContactManager::instance().getContactFromMemoryMap(contact->guid());
    if (held) {
      _contact = std::move(held);
    } else {
      contactAvatarLogger.severe(QStringLiteral("No contact!"));
    }
  }
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, kSpaceAround, 0, showName ? kSpaceAround : 0);
  _layout->setSpacing(0);
  _box = new AvatarPictureBox(
      largeDiameter(AvatarRules::baseDiameter(size)),
      [this](QPainter& painter, const QRectF& area, bool round) {
        paintPicture(painter, area, round);
      },
      this);
  connect(_box, &AvatarPictureBox::tapped, this, [this] { toggle(); });
  // A change of form alters the margins and the visibility of the trust marker, which redraw()
  // sets.
  connect(_box, &AvatarPictureBox::roundChanged, this, [this] { redraw(); });
  _layout->addWidget(_box, 0, Qt::AlignHCenter);
  // A child of the box, so it is placed in the picture's own coordinates and moves along with it.
  _trust = new ContactTrustWidget(*_contact, kTrustMarker, _box);
  _trust->setObjectName(QStringLiteral("avatarTrustMarker"));
  _trust->setFixedSize(kTrustMarker, kTrustMarker);
  if (showName) {
    const TextTheme text = PlatformTheme::instance().themeOf(this).text;
    _layout->addSpacing(kNameGap);
    _name = centredLabel(
        this, themeFont(this, AvatarRules::usesMediumHeadline(size) ? text.headlineMedium()
                                                                    : text.headlineSmall()));
    _name->setObjectName(QStringLiteral("avatarName"));
    _name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _layout->addWidget(_name);
    _status = centredLabel(this, themeFont(this, text.bodySmall()));
    _status->setObjectName(QStringLiteral("avatarStatus"));
    _layout->addWidget(_status);
  }
  // Must come before redraw(), which shows the nickname read here.
  readContact(true);
  QPointer<ContactAvatarWidget> self(this);
  _providerListener.listen(&ContactsDbProvider::instance(), [self] {
    if (self) self->stateChanged();
  });
  _managerListener.listen(&ContactManager::instance(), [self] {
    if (self) self->stateChanged();
  });
  redraw();
}

ContactAvatarWidget::~ContactAvatarWidget() {
  _providerListener.stop();
  _managerListener.stop();
}

// Copies what painting needs into fields, so the full picture is decoded when the contact changes
// and not at each paint. Needs a contact. With mayRefresh it may also start a refresh, whose end
// calls back here.
void ContactAvatarWidget::readContact(bool mayRefresh) {
  _deletedAccount = AvatarRules::isDeletedAccount(*_contact);
  _nickName = _contact->currentNickname();
  _hasPicture = _contact->hasProfileImage();
  _picture = _hasPicture ? decoded(_contact->currentProfileImage()) : QImage();
  // One decryption at a time: its end reads the contact again.
  if (mayRefresh && !_refreshing && AvatarRules::needsRefresh(*_contact)) {
    // Set before the coroutine starts, since that may run to its end at once and clear the flag;
    // set afterwards, it would stay true and block later refreshes.
    _refreshing = true;
    runDetached(refreshContact(QPointer<ContactAvatarWidget>(this), _contact),
                QStringLiteral("ContactAvatarWidget.refresh"));
  }
}

// Holds the contact by shared pointer, so it survives the wait even if the widget does not. The
// widget is reached through a guarded pointer that is tested after the wait.
QCoro::Task<> ContactAvatarWidget::refreshContact(QPointer<ContactAvatarWidget> self,
                                                  std::shared_ptr<Contact> contact) {
  co_await contact->refresh();
  if (!self) co_return;
  self->_refreshing = false;
  // A form that still waits for its key would start the same decryption again: only redraw.
  self->readContact(false);
  if (self->isVisible()) self->redraw();
}

void ContactAvatarWidget::stateChanged() {
  if (!_contact) return;
  contactAvatarLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                           QString::number(reinterpret_cast<quintptr>(this), 16) +
                           QStringLiteral("!"));
  readContact(true);
  // A hidden widget takes over the values but is not redrawn here.
  if (isVisible()) redraw();
}

void ContactAvatarWidget::toggle() {
  // Initials cannot be enlarged, so a tap without a picture does nothing.
  if (!_hasPicture) return;
  _box->setRound(!_box->isRound(), enlargedPictureSize(this, _picture));
}

// Brings margins, trust marker and labels in line with the fields and the form of the box. Runs
// after a change of state, form or width; it does not read the picture or nickname again, which is
// the task of readContact().
void ContactAvatarWidget::redraw() {
  if (!_contact) return;
  const bool round = _box->isRound();
  _box->setDiameter(largeDiameter(AvatarRules::baseDiameter(_size)));
  // The enlarged picture loses its top margin and so reaches the upper edge of the column.
  _layout->setContentsMargins(0, round ? kSpaceAround : 0, 0, _showName ? kSpaceAround : 0);
  const AvatarRules::Markers markers = AvatarRules::markers(*_contact);
  const int d = static_cast<int>(std::lround(_box->diameter()));
  _trust->setVisible(round && markers.trustWidget);
  // Bottom left of the circle: with a diameter of 200 the marker of 40 starts at y = 160. It is
  // hidden while the picture is enlarged.
  _trust->move(0, d - kTrustMarker);
  if (_name) setElided(_name, _nickName, width());
  if (_status) {
    const auto line = AvatarRules::statusLine(*_contact);
    _status->setVisible(line.has_value());
    if (line) setElided(_status, *line, width());
  }
  _box->update();
}

void ContactAvatarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The labels are cut to the widget's width, so they have to be cut again when it changes.
  redraw();
}

// Called by the box for both forms. Over the avatar come the blocked image, the trash icon and the
// online dot, in that order, so later ones cover earlier ones.
void ContactAvatarWidget::paintPicture(QPainter& painter, const QRectF& area, bool round) {
  const PlatformColors& colors = colorsOf(this);
  QString text;
  if (_picture.isNull()) {
    text = _deletedAccount ? QStringLiteral("--") : _contact->displayInitials().trimmed();
    if (text.isEmpty()) text = QStringLiteral("??");
  }
  const QFont font = themeFont(this, PlatformTheme::instance().themeOf(this).text.headlineMedium());
  paintAvatar(painter, area, round, colors.colorForContactInitial(_nickName), _picture, text, font,
              std::nullopt, 0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // In the round form the blocked image is cut to the circle; in the enlarged form it may use the
  // full area.
  if (round) {
    QPainterPath circle;
    circle.addEllipse(area);
    painter.setClipPath(circle);
  }
  if (_contact->blocked()) {
    const int w = static_cast<int>(area.width());
    const QImage blocked =
        ovAssetImageNamed(QStringLiteral("others/blocked.png"), Qt::KeepAspectRatio, w);
    if (!blocked.isNull()) painter.drawImage(area.topLeft(), blocked);
  }
  painter.setClipping(false);
  // Outside the circle's clip: the corner of the area lies outside the circle.
  if (_contact->deleted()) {
    // A quarter of the width, in the bottom right corner: in an area of 200 the icon is 50 wide
    // and starts at (150, 150).
    const double iconSize = area.width() / 4;
    const QPixmap trash = PlatformIcons::pixmap(QStringLiteral("trash"), colors.red(), iconSize);
    painter.drawPixmap(QPointF(area.right() - iconSize, area.bottom() - iconSize), trash);
  }
  const AvatarRules::Markers markers = AvatarRules::markers(*_contact);
  if (round && markers.onlineDot) {
    const double d = area.width();
    // Uses the width for both axes, which relies on the round box being square and starting at the
    // origin. With 200 the dot covers 168 to 200 both ways.
    const QRectF dot(d - kOnlineDot, d - kOnlineDot, kOnlineDot, kOnlineDot);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(colors.onlineStatusColorForContact(_contact.get()));
    // The inset is half of the pen's width of 3, so the white ring stays within the dot's square.
    painter.drawEllipse(dot.adjusted(1.5, 1.5, -1.5, -1.5));
  }
  painter.restore();
}

// ---- the system contact

namespace {
// The tenant's logo; the assets carry it only as the tenant's small logo, which fills the
// circle as well, so that the system contact never shows an empty circle.
QImage systemContactLogo() {
  const ApplicationConfiguration& configuration = ApplicationConfiguration::instance();
  QImage logo = configuration.tenantLogo();
  if (!logo.isNull()) return logo;
  const auto bytes = loadAssetBytes(QStringLiteral("rsrc/images/mini_logos/") +
                                    configuration.tenant().miniIconName());
  return bytes ? QImage::fromData(*bytes) : QImage();
}
}  // namespace

// The logo is loaded once here and not again when painting.
SystemContactAvatarWidget::SystemContactAvatarWidget(double size, QWidget* parent)
    : QWidget(parent), _size(size), _logo(systemContactLogo()) {
  setObjectName(QStringLiteral("SystemContactAvatarWidget"));
  const int d = static_cast<int>(std::lround(size));
  setFixedSize(d, d);
}

QSize SystemContactAvatarWidget::sizeHint() const {
  const int d = static_cast<int>(std::lround(_size));
  return {d, d};
}

void SystemContactAvatarWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintAvatar(painter, QRectF(rect()), true, Qt::transparent, _logo, {}, font(), std::nullopt, 0);
}

// ---- the own account

AccountAvatarWidget::AccountAvatarWidget(bool compact, std::optional<QString> nickname,
                                         std::optional<QByteArray> profileImage,
                                         AccountAvatarSize size, bool showName, QWidget* parent)
    : QWidget(parent),
      _compact(compact),
      _nickname(std::move(nickname)),
      _profileImage(std::move(profileImage)),
      _size(size),
      _showName(showName) {
  setObjectName(QStringLiteral("AccountAvatarWidget"));
  _layout = new QVBoxLayout(this);
  _layout->setSpacing(0);
  _box = new AvatarPictureBox(
      largeDiameter(AvatarRules::baseDiameter(size)),
      [this](QPainter& painter, const QRectF& area, bool round) {
        paintPicture(painter, area, round);
      },
      this);
  connect(_box, &AvatarPictureBox::tapped, this, [this] {
    // A compact avatar stays round whatever is tapped, and so does one that shows initials.
    if (_compact || _picture.isNull()) return;
    _box->setRound(!_box->isRound(), enlargedPictureSize(this, _picture));
  });
  // The enlarged picture goes without the top margin, as in ContactAvatarWidget.
  connect(_box, &AvatarPictureBox::roundChanged, this, [this](bool round) {
    _layout->setContentsMargins(0, round ? kSpaceAround : 0, 0, _showName ? kSpaceAround : 0);
  });
  _layout->addWidget(_box, 0, Qt::AlignHCenter);
  if (showName) {
    const TextTheme text = PlatformTheme::instance().themeOf(this).text;
    _layout->addSpacing(kNameGap);
    _name = centredLabel(this,
                         themeFont(this, size == AccountAvatarSize::large ? text.headlineMedium()
                                                                          : text.headlineSmall()));
    _name->setObjectName(QStringLiteral("avatarName"));
    _layout->addWidget(_name);
    _status = centredLabel(this, themeFont(this, text.bodySmall()));
    _status->setObjectName(QStringLiteral("avatarStatus"));
    _layout->addWidget(_status);
  }
  // Comes last because it fills the box and labels created above.
  read();
}

void AccountAvatarWidget::setValues(std::optional<QString> nickname,
                                    std::optional<QByteArray> profileImage) {
  _nickname = std::move(nickname);
  _profileImage = std::move(profileImage);
  // Back to the circle before reading: an enlarged box still has the proportions of the former
  // picture, and read() sets its margins by the current form.
  _box->resetRound();
  read();
}

// Fetches the current account anew and derives name, initials and picture from it together with
// the values passed in. Without an account these are emptied, so nothing of an earlier one is
// painted.
void AccountAvatarWidget::read() {
  _account = AccountManager::instance().currentAccount();
  _layout->setContentsMargins(0, _box->isRound() ? kSpaceAround : 0, 0,
                              _showName ? kSpaceAround : 0);
  _box->setDiameter(largeDiameter(AvatarRules::baseDiameter(_size)));
  if (!_account) {
    // Shown empty rather than ending the program.
    accountAvatarLogger.severe(QStringLiteral("No account!"));
    _nickName.clear();
    _initials.clear();
    _picture = QImage();
    _box->update();
    return;
  }
  _nickName = AvatarRules::accountDisplayName(_nickname, *_account);
  _initials = _account->displayInitials();
  _picture = decoded(AvatarRules::accountPicture(_profileImage, *_account));
  if (_name) setElided(_name, _nickName, width());
  if (_status) {
    const auto& message = _account->statusMessage();
    setElided(
        _status,
        message && !message->isEmpty() ? *message : l10n::S::current()->defaultStatusMessage(),
        width());
  }
  _box->update();
}

void AccountAvatarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _box->setDiameter(largeDiameter(AvatarRules::baseDiameter(_size)));
  // Cut again because the room for the name changed; the full name is still held in _nickName.
  if (_name) setElided(_name, _nickName, width());
}

void AccountAvatarWidget::paintPicture(QPainter& painter, const QRectF& area, bool round) {
  const TextTheme text = PlatformTheme::instance().themeOf(this).text;
  // A compact avatar uses the smaller headline style; paintAvatar() shrinks it further if the
  // initials are still too wide.
  const QFont font = themeFont(this, _compact ? text.headlineSmall() : text.headlineMedium());
  // The colour of the stored name, not of the edited one: the own avatar keeps one colour on
  // every page, also while a new nickname is being typed.
  const QString stored = _account ? _account->currentNickname() : _nickName;
  // The initials are drawn only while _picture is null, and there is no border.
  paintAvatar(painter, area, round, colorsOf(this).colorForContactInitial(stored), _picture,
              _initials, font, std::nullopt, 0);
}

}  // namespace mervo
