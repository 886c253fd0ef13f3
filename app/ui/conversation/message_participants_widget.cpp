/*
 * Builds the rows that show people with avatar, name and date, and the list widget that sorts and
 * groups them. The list sorts its own copy of the recipients through _sortedContactList, which
 * also returns the contacts it found, and then makes a row for each recipient that has one.
 * messageParticipantEntry picks the date by participant type and leaves the drawing to
 * messageParticipantEntryWithDate, which can also be called directly with a date. A tap on a row
 * carries only the contact's GUID to _participantSelected, which opens the contact sheet.
 */
#include "ui/conversation/message_participants_widget.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "model/contact.h"
#include "model/message_recipient.h"
#include "model/model_services.h"
#include "ui/contacts/contact_widget.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mervo {
namespace {

// The round picture, else the initials on the colour of the name.
class ParticipantAvatar final : public QWidget {
 public:
  // Reads all it needs from the contact, which must not be null, and keeps no reference to it. A
  // later change of picture or name therefore needs a new avatar.
  explicit ParticipantAvatar(const std::shared_ptr<Contact>& contact) {
    setObjectName(QStringLiteral("participantAvatar"));
    setFixedSize(message_participants_widget::kAvatarSize,
                 message_participants_widget::kAvatarSize);
    if (contact->hasProfileImage()) {
      // Bytes that can't be decoded leave _picture null, and paintEvent then falls back to the
      // initials.
      if (const auto bytes = contact->currentProfileImage()) _picture.loadFromData(*bytes);
    }
    const QString name = contact->currentNickname();
    _initials = contact->displayInitials();
    _fill = PlatformTheme::instance().themeColorsOf(this).colorForContactInitial(name);
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    _font = PlatformTheme::instance().fontOf(this, theme.text.titleMedium());
  }
  bool showsPicture() const { return !_picture.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    if (!_picture.isNull()) {
      painter.setClipPath(circle);
      // Scales until the circle is covered and centres the rest outside it: a 72 by 48 picture
      // becomes 54 by 36 and is drawn at x = (36 - 54) / 2 = -9, losing 9 pixels on each side.
      const QImage cover =
          _picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      painter.drawImage(QPointF((width() - cover.width()) / 2.0, (height() - cover.height()) / 2.0),
                        cover);
      return;
    }
    painter.fillPath(circle, _fill);
    painter.setPen(Qt::white);
    painter.setFont(_font);
    painter.drawText(rect(), Qt::AlignCenter, _initials);
  }

 private:
  QImage _picture;
  QString _initials;
  QColor _fill;
  QFont _font;
};

// Makes the whole row one tap target. The action runs on release, so a press can still be called
// off by moving away from the row.
class ParticipantRow final : public QWidget {
 public:
  explicit ParticipantRow(std::function<void()> onTap) : _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // QWidget ignores a press by default, which would pass it on to the parent; accepting it makes
  // the release arrive here.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
  }

 private:
  std::function<void()> _onTap;
};

}  // namespace

namespace message_participants_widget {

QString trailingTextWithDate(const std::optional<DateTime>& date,
                             const std::optional<QString>& trailingText) {
  if (date) return messageInfoFormattedDateTime(*date);
  return trailingText.value_or(QStringLiteral("?"));
}

QString entryTrailingText(ParticipantType type, const MessageRecipient& recipient) {
  if (type == ParticipantType::reader && recipient.readDate)
    return trailingTextWithDate(recipient.readDate, std::nullopt);
  if (type == ParticipantType::recipient && recipient.downloadDate)
    return trailingTextWithDate(recipient.downloadDate, std::nullopt);
  return QStringLiteral("??");
}

// A null contact gets the same text as one with neither nickname nor account ID, so both sort to
// the same place.
QString sortName(const std::shared_ptr<Contact>& contact) {
  if (contact) {
    const QString nickname = contact->currentNickname();
    if (!nickname.isEmpty()) return nickname;
    if (!contact->accountId().isEmpty()) return contact->accountId();
  }
  return l10n::S::current()->anonymousGroup();
}

// The contact must not be null. The context gives theme and fonts and is also the widget the
// contact sheet is opened over.
QWidget* messageParticipantEntryWithDate(std::shared_ptr<Contact> contact, QWidget* context,
                                         std::optional<DateTime> date,
                                         std::optional<QString> trailingText) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(context);
  const QString guid = contact->guid();
  // The tap handler may run much later, so it holds a guarded pointer, which turns null when the
  // page is destroyed, and a copy of the GUID.
  QPointer<QWidget> page = context;
  auto* row = new ParticipantRow([page, guid] { _participantSelected(page, guid); });
  row->setObjectName(QStringLiteral("messageParticipantEntry"));
  row->setProperty("contactGuid", guid);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(6);
  layout->addWidget(new ParticipantAvatar(contact));
  auto* title = new QLabel(contact->currentNickname());
  title->setObjectName(QStringLiteral("participantName"));
  title->setFont(PlatformTheme::instance().fontOf(context, theme.text.titleMedium()));
  layout->addWidget(title, 1);
  auto* trailing = new QLabel(trailingTextWithDate(date, trailingText));
  trailing->setObjectName(QStringLiteral("participantTrailing"));
  trailing->setFont(PlatformTheme::instance().fontOf(context, theme.text.bodySmall()));
  layout->addWidget(trailing);
  return custom_list_tile::materialWrappedListTile(row);
}

QWidget* messageParticipantEntry(std::shared_ptr<Contact> contact, QWidget* context,
                                 ParticipantType type, const MessageRecipient& recipient) {
  std::optional<DateTime> date;
  if (type == ParticipantType::reader && recipient.readDate) date = recipient.readDate;
  if (type == ParticipantType::recipient && recipient.downloadDate) date = recipient.downloadDate;
  return messageParticipantEntryWithDate(
      std::move(contact), context, date,
      date ? std::nullopt : std::optional<QString>(QStringLiteral("??")));
}

void _participantSelected(QWidget* context, QString contactGuid) {
  // The GUID is captured by value, because the builder can be called after this function has
  // returned.
  DialogBuilder builder = [contactGuid](Navigator*) -> QWidget* {
    return new ContactWidget(contactGuid, false, true);
  };
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, context),
              QStringLiteral("_participantSelected"));
}

// Looks up all contacts before sorting, so that the comparisons use the map and not the contact
// service. Null recipients and those without a contact get no map entry but stay in the list.
std::map<QString, std::shared_ptr<Contact>> _sortedContactList(
    std::vector<std::shared_ptr<MessageRecipient>>& recipients) {
  std::map<QString, std::shared_ptr<Contact>> contacts;
  for (const auto& recipient : recipients) {
    if (!recipient) continue;
    if (auto contact = services::contactFromMemoryMap(recipient->guid()))
      contacts[recipient->guid()] = std::move(contact);
  }
  // Upper-casing keeps case out of the order: "anna" comes before "Bert", which plain code unit
  // comparison would reverse. The comparison knows no language rules, so "ÄNNE" comes after "ZOE".
  auto keyOf = [&contacts](const std::shared_ptr<MessageRecipient>& recipient) {
    std::shared_ptr<Contact> contact;
    if (recipient) {
      const auto found = contacts.find(recipient->guid());
      if (found != contacts.end()) contact = found->second;
    }
    return sortName(contact).toUpper();
  };
  // Equal names keep the order of the set.
  std::stable_sort(recipients.begin(), recipients.end(),
                   [&keyOf](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
  return contacts;
}

}  // namespace message_participants_widget

MessageParticipantsListWidget::MessageParticipantsListWidget(
    std::vector<std::shared_ptr<MessageRecipient>> recipients, ParticipantType type,
    QString caption, QWidget* parent)
    : QWidget(parent), _recipients(std::move(recipients)) {
  setObjectName(QStringLiteral("messageParticipantsList"));
  // Sorts the member in place, so recipients() has the order of the rows.
  const auto contacts = message_participants_widget::_sortedContactList(_recipients);
  QList<QWidget*> rows;
  for (const auto& recipient : _recipients) {
    if (!recipient) continue;
    const auto found = contacts.find(recipient->guid());
    // Recipients without a contact are passed over here but stay in _recipients, so a row's
    // position can differ from its index in that list.
    if (found == contacts.end()) continue;
    rows << message_participants_widget::messageParticipantEntry(found->second, this, type,
                                                                 *recipient);
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new GroupedWidget(rows, caption));
}

}  // namespace mervo
