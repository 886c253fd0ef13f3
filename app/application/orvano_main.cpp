#include "application/orvano_main.h"

#include "functions/logger.h"

namespace mervo {
namespace {
const Logger logger(QStringLiteral("Main"));
}

void orvanoMain(const QStringList& arguments) {
  logger.info(QStringLiteral("runOrvano: with args = [") + arguments.join(QStringLiteral(", ")) +
              QLatin1Char(']'));
}

}  // namespace mervo
