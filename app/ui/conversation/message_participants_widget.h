// The people of the message info page: the sender, the readers, the recipients and those
// without news, one row each with avatar, name and date; a tap opens the person's contact page.
#pragma once

#include "functions/date_time.h"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Contact;
class MessageRecipient;

// Which date a row shows.
enum class ParticipantType { recipient, reader, noInfo };

namespace message_participants_widget {
inline constexpr int kAvatarSize = 36;

// The date, else the given text, else "?".
QString trailingTextWithDate(const std::optional<DateTime>& date,
                             const std::optional<QString>& trailingText);
// The reader's read date, the recipient's download date, else "??".
QString entryTrailingText(ParticipantType type, const MessageRecipient& recipient);
// The text the rows are sorted by: the nickname, else the account ID, else "⏳".
QString sortName(const std::shared_ptr<Contact>& contact);

QWidget* messageParticipantEntryWithDate(std::shared_ptr<Contact> contact, QWidget* context,
                                         std::optional<DateTime> date,
                                         std::optional<QString> trailingText = std::nullopt);
QWidget* messageParticipantEntry(std::shared_ptr<Contact> contact, QWidget* context,
                                 ParticipantType type, const MessageRecipient& recipient);
// The contact page in its sheet form over the page.
void _participantSelected(QWidget* context, QString contactGuid);
// Sorts the caller's list by the contacts' names (upper-cased, as texts); returns the contacts
// found, by recipient GUID (private ones first, then the company directory's).
std::map<QString, std::shared_ptr<Contact>> _sortedContactList(
    std::vector<std::shared_ptr<MessageRecipient>>& recipients);
}  // namespace message_participants_widget

class MessageParticipantsListWidget : public QWidget {
  Q_OBJECT

 public:
  MessageParticipantsListWidget(std::vector<std::shared_ptr<MessageRecipient>> recipients,
                                ParticipantType type, QString caption, QWidget* parent = nullptr);
  // The recipients in the order of the rows, those without a contact included.
  const std::vector<std::shared_ptr<MessageRecipient>>& recipients() const { return _recipients; }

 private:
  std::vector<std::shared_ptr<MessageRecipient>> _recipients;
};

}  // namespace mervo
