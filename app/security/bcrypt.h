// bcrypt through libxcrypt: the full text (scheme prefix, cost, salt and hash) of a phrase under
// a setting such as "$2a$04$" followed by 22 salt characters.
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// None when the setting is no valid bcrypt setting. Blocks for the hash's cost.
std::optional<QString> bcryptText(const QByteArray& phrase, const QString& setting);
// The same in a worker thread.
QCoro::Task<std::optional<QString>> bcryptTextInWorker(QByteArray phrase, QString setting);

}  // namespace mervo
