// Phone numbers entered as a country code ("+" and the calling code) and a national number.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace mervo {

// "+", the country code without any "+", and the number; leading zeros of the number are
// dropped except for the codes 250, 961 and 225; blanks (U+0020) are removed, nothing else.
QString sanitizedIntlPhoneNumber(const QString& countryCode, const QString& number);

// Whether code and number form a valid phone number. Never throws: when the parser rejects the
// number with an error, a warning is logged and a plain digit pattern decides.
QCoro::Task<bool> ovIsValidPhone(QString countryCode, QString number);

}  // namespace mervo
