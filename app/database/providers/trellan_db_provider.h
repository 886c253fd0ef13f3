// The partner module's idea drafts, kept in the table "trellan_ideas" of the current account's
// database as the encrypted JSON of each idea's stored form, keyed by its local guid. Every
// operation binds to the account that is current at that moment, so drafts always land in the
// current account's database, also after an account switch. Notifications carry a reason that
// is logged at INFO.
#pragma once

#include "functions/change_notifier.h"
#include "model/trellan/idea.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mervo {

class SqliteDatabase;

namespace trellan {

class TrellanDbProvider : public ChangeNotifier {
 public:
  static TrellanDbProvider& instance();

  // The drafts in row order; none when no draft could be read. Throws DatabaseError without a
  // current account or open database, and database errors other than a missing table (which
  // is created).
  QCoro::Task<std::optional<std::vector<IdeaPtr>>> loadIdeas();
  // True when the draft was written; an idea without local guid gets a fresh temporary one.
  // Never throws.
  QCoro::Task<bool> saveIdea(Idea idea);
  // True when a row went. Never throws.
  QCoro::Task<bool> deleteIdea(QString guid);

 private:
  TrellanDbProvider();
  // Runs both create statements; failures are logged, not passed on.
  void ensureIdeasTableExists(SqliteDatabase& db) const;
};

}  // namespace trellan
}  // namespace mervo
