// The partner module's whole client of its REST server: login, the current user, the cached
// list loads with paging, reference data, single-item loads, and the writes of ideas, images
// and tasks. Screens make a new instance for every operation: an instance is a cheap handle
// with its own transport (and so its own token) over the process's HTTP client; instances share
// only the list caches and the module login. Everything is logged at FINE.
//
// Failures: list loads never throw (an empty list); the others throw ApiException for
// requests, TrellanFormatError for unusable answers and TrellanArgumentError for a missing id.
#pragma once

#include "api/trellan/api_client.h"
#include "model/trellan/idea.h"
#include "model/trellan/task.h"
#include "model/trellan/trellan.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace mervo::trellan {

// A list that is never changed: a change publishes a new list.
template <typename T>
using SharedList = std::shared_ptr<const std::vector<std::shared_ptr<const T>>>;

struct TrellanReferenceData {
  std::vector<PotentialEffect> potentialEffects;
  std::vector<Barrier> barriers;
  std::vector<Supporter> supporters;
  std::vector<Method> methods;
  std::vector<TaskType> taskTypes;
};

class TrellanService {
 public:
  struct Core;

  // The transport is made on first use, on the server address read then.
  TrellanService();
  ~TrellanService();
  TrellanService(const TrellanService&) = default;
  TrellanService& operator=(const TrellanService&) = default;

  // ---- reads that never throw
  QCoro::Task<SharedList<Trellan>> loadTrellans(bool forceReload = false);
  QCoro::Task<SharedList<Idea>> loadIdeas(bool forceReload = false);
  QCoro::Task<SharedList<Task>> loadTasks(bool forceReload = false);
  QCoro::Task<SharedList<TaskType>> loadTaskTypes(bool forceReload = false);
  QCoro::Task<std::vector<UserProfileSummary>> loadCompanyUserProfiles();
  QCoro::Task<TrellanReferenceData> loadReferenceData();

  // ---- reads that throw
  QCoro::Task<TrellanPtr> loadTrellanById(qint64 id);
  // With its images fetched when the answer holds none (a failure of that is only logged).
  QCoro::Task<IdeaPtr> loadIdeaById(qint64 id);
  QCoro::Task<TaskPtr> loadTaskById(qint64 id);
  QCoro::Task<std::vector<IdeaImage>> loadIdeaImages(qint64 ideaId);

  // ---- login
  // The token; ApiException "login failed" for a rejected login, TrellanFormatError for an
  // unusable answer. Nothing is stored on failure.
  QCoro::Task<QString> login(QString username, QString password);
  QCoro::Task<> refreshUserProfile();
  void logout();

  // An image address made absolute against the server address (read anew on each call).
  QString normalizeImageUrl(const QString& address) const;

  // ---- writes of ideas and images
  QCoro::Task<IdeaPtr> createIdea(Idea idea, std::vector<qint64> userProfileIds);
  QCoro::Task<IdeaPtr> updateIdea(Idea idea, std::vector<qint64> userProfileIds);
  QCoro::Task<std::vector<IdeaImage>> uploadIdeaImages(qint64 ideaId, QStringList paths);
  QCoro::Task<> deleteIdeaImage(qint64 ideaId, qint64 imageId);

  // ---- writes of tasks
  QCoro::Task<TaskPtr> createTask(Task task, std::vector<qint64> userProfileIds);
  QCoro::Task<TaskPtr> updateTask(Task task, std::vector<qint64> userProfileIds);
  QCoro::Task<TaskPtr> completeTask(qint64 taskId);

  // ---- the process-wide caches (null while absent)
  static SharedList<Trellan> cachedTrellans();
  static SharedList<Idea> cachedIdeas();
  static SharedList<Task> cachedTasks();
  static SharedList<TaskType> cachedTaskTypes();
  static void clearCaches();

  // ---- the request bodies
  static Json _buildIdeaPayload(const Idea& idea, const std::vector<qint64>& userProfileIds);
  static Json _buildTaskPayload(const Task& task);
  // The last non-empty path segment of the Location header as a decimal id.
  static std::optional<qint64> _idFromLocationHeader(const std::optional<QString>& location);

  // The "kTrellanBaseUrl" preference when it holds a usable address, else the built-in one.
  static QUrl _defaultBaseUri();

 private:
  std::shared_ptr<Core> _core;
};

}  // namespace mervo::trellan
