// Phone numbers entered or received: the first byte splits the country code from the number.
#include "fuzz_target.h"

#include "functions/phone_functions.h"

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(phone) {
  if (size == 0) return;
  const QString text = QString::fromUtf8(mervo::fuzz::bytesOf(data + 1, size - 1));
  const qsizetype split = std::min<qsizetype>(data[0] % 8, text.size());
  const QString code = text.left(split);
  const QString number = text.mid(split);
  (void)mervo::sanitizedIntlPhoneNumber(code, number);
  (void)QCoro::waitFor(mervo::ovIsValidPhone(code, number));
}
