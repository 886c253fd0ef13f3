// The invitation link that the own QR code shows: it names the inviting account and the
// fingerprint of its RSA key, and carries a check value over both that a reader recomputes.
#pragma once

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace mervo {

class Account;

namespace qrcode_functions {

// "https://" and the host (with its port, if any) of the invitation link base.
QString invitationLinkPrefix();
// The fixed text hashed behind every check value; never part of a link.
QString invitationCheckSuffix();

// SHA-1 over the UTF-8 payload text followed by the check suffix, as 40 upper-case hex digits.
QString invitationCheckValue(const QString& payloadText);
// Every character outside A-Z a-z 0-9 - _ . ! ~ * ' ( ) as "%XX" per UTF-8 byte, upper case.
QString percentEncodeComponent(const QString& text);
// Strict: a "%" not followed by two hex digits, or bytes that are not UTF-8, give nothing.
std::optional<QString> percentDecodeComponent(const QString& text);

// The account's invitation link; nothing without an RSA key pair.
QCoro::Task<std::optional<QString>> generateQrCodeStringMervo(std::shared_ptr<Account> account);
// The payload's pairs, or nothing when the text is no valid invitation link.
std::optional<QMap<QString, QString>> parseQrCodeStringV3(const QString& text);

// Name and value at the first "="; the empty pair without one or when it comes first.
std::pair<QString, QString> _parseUrlParam(const QString& parameter);
// The pairs of a payload text, a later name replacing an earlier one; the check suffix's first
// occurrence is taken out of "s".
QMap<QString, QString> _parseParams(const QString& payloadText);

}  // namespace qrcode_functions
}  // namespace mervo
