// The confirm-and-act functions behind every mute and block control: a dialog, then the change
// through the contact manager or the chat controller, then the caller's refresh.
#pragma once

#include "ui/chat_stream/chat_stream_ports.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class Contact;

namespace mute_functions {

// The durations offered, before "Permanently".
inline constexpr std::chrono::minutes kMuteDurations[] = {
    std::chrono::minutes(15), std::chrono::minutes(30), std::chrono::minutes(60),
    std::chrono::minutes(480), std::chrono::minutes(1440)};

// onDone runs after an actual change only.
QCoro::Task<> toggleMuteContact(QPointer<QWidget> context, std::shared_ptr<Contact> contact,
                                std::function<void()> onDone,
                                ChatStreamServices services = ChatStreamServices::current());
// A private chat through its contact (nothing when it is not in the database), a group through
// the chat controller, any other chat: nothing.
QCoro::Task<> toggleMuteChat(QPointer<QWidget> context, std::shared_ptr<Chat> chat,
                             std::function<void()> onDone,
                             ChatStreamServices services = ChatStreamServices::current());
// True after blocking, false after unblocking; empty when the user cancelled (no change).
QCoro::Task<std::optional<bool>> toggleBlockUser(
    QPointer<QWidget> context, std::shared_ptr<Contact> contact,
    ChatStreamServices services = ChatStreamServices::current());
QCoro::Task<> _selectMuteDuration(QPointer<QWidget> context, QString guid,
                                  std::function<void()> onDone, bool isGroup,
                                  ChatStreamServices services = ChatStreamServices::current());

}  // namespace mute_functions
}  // namespace mervo
