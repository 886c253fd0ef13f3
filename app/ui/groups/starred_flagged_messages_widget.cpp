#include "ui/groups/starred_flagged_messages_widget.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "ui/account/account_app_bar.h"
#include "ui/widgets/ui_functions.h"

#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger starredMessagesLogger(QStringLiteral("StarredFlaggedMessagesWidget"));

}  // namespace

StarredFlaggedMessagesWidget::StarredFlaggedMessagesWidget(bool, int, QWidget* parent)
    : SectionedMessagesPage(true, false, true, starredMessagesLogger,
                            l10n::S::current()->noStarredMessages(), parent) {
  setObjectName(QStringLiteral("starredFlaggedMessagesWidget"));
  _appBar = new AccountAppBar(ui_functions::backButton(this, false),
                              l10n::S::current()->starredMessages(), {});
  pageLayout()->insertWidget(0, _appBar);
}

}  // namespace mervo
