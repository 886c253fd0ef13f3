// The screenshots of the module: the realistic account installed, its database open for the
// drafts, the realistic module data on the test server, signed in as its user.
#pragma once

#include "database/providers/trellan_db_provider.h"
#include "realistic_trellan.h"
#include "support/store_fixture.h"
#include "support/ui/realistic_account.h"
#include "trellan_ui_fixture.h"

#include <QLabel>

#include <array>

namespace mervo::trellan::test_ui {

inline constexpr std::array<Brightness, 2> kBothThemes{Brightness::light, Brightness::dark};

class TrellanShotsTest : public TrellanUiTest {
 protected:
  void SetUp() override {
    TrellanUiTest::SetUp();
    seedRealisticTrellan(server);
    signIn();
    TrellanAuthState::instance().setUser(realisticTrellanUser());
    ASSERT_TRUE(env.openCurrentAccount(realistic.account.account->guid()));
  }
  // The user's own unpublished idea.
  void saveRealisticDraft() {
    Idea draft{.title = QStringLiteral("Fahrradständer überdachen"),
               .description = QStringLiteral(
                   "Ein Dach über den Ständern am Haupteingang, damit mehr Leute auch im Winter "
                   "mit dem Rad kommen."),
               .status = IdeaStatus::active,
               .trellan = 3,
               .localGuid = QStringLiteral("3000:{6f1c2a9e-4b1d-4e57-9a0c-2d3e4f5a6b7c}")};
    ASSERT_TRUE(*test::runTask(TrellanDbProvider::instance().saveIdea(draft)));
  }
  // Writes the grab "trellan/<name>_<theme>" of what the user sees of `widget`.
  void shoot(QWidget* widget, const QString& name, const test::GrabOptions& options = {}) {
    const QString theme = ui->theme.brightness() == Brightness::dark ? QStringLiteral("_dark")
                                                                     : QStringLiteral("_light");
    EXPECT_FALSE(
        test::writeGrab(widget, QStringLiteral("trellan/") + name + theme, options).isEmpty())
        << name.toStdString();
  }
  void shootWindow(const QString& name) { shoot(ui->window.centralWidget(), name); }
  // The texts of the labels the user sees under `root`.
  static QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
      if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
  }

  test::ScopedRealisticAccount realistic;
  test::StoreEnvironment env;
};

}  // namespace mervo::trellan::test_ui
