// One idea of the module: published on the server, or a draft kept on this device.
#pragma once

#include "model/trellan/task.h"

#include <QStringList>

#include <memory>

namespace mervo::trellan {

struct Idea;

// The fields `Idea::copyWith` may change; the others are carried over.
struct IdeaChanges {
  std::optional<qint64> id;
  std::optional<IdeaState> ideaState;
  std::optional<std::vector<IdeaImage>> images;
  std::optional<QStringList> localPhotoPaths;
  std::optional<QString> trellanCategoryImageUrl;
  std::optional<QString> localGuid;
};

struct Idea {
  std::optional<qint64> id;
  QString title;
  QString description;
  IdeaStatus status = IdeaStatus::parked;
  IdeaState ideaState = IdeaState::local_;
  std::optional<qint64> originatingIdea;
  QString originatingIdeaTitle;
  std::optional<TrellanNumber> budget;
  QString scope;
  std::optional<qint64> scaleEffectivity;
  std::optional<qint64> scaleDoability;
  std::optional<qint64> trellan;
  std::vector<UserProfileSummary> userProfiles;
  std::vector<PotentialEffect> potentialEffects;
  std::vector<Barrier> barriers;
  std::vector<Supporter> supporters;
  std::vector<Method> methods;
  std::vector<IdeaImage> images;
  QStringList localPhotoPaths;
  std::vector<Task> tasks;
  bool hasWritePermissions = false;
  QString trellanCategoryImageUrl;
  QString firstPotentialEffectIcon;
  QString localGuid;  // key of the draft row; empty when it has none
  std::optional<DateTime> createdAt;
  std::optional<DateTime> updatedAt;
  std::optional<UserProfileSummary> createdBy;

  Idea copyWith(const IdeaChanges& changes) const;

  // Ids in list order, records without an id left out, duplicates kept.
  std::vector<qint64> methodIds() const;
  std::vector<qint64> supporterIds() const;
  std::vector<qint64> barrierIds() const;
  std::vector<qint64> potentialEffectIds() const;
  std::vector<qint64> userProfileIds() const;
  bool isPublished() const { return ideaState != IdeaState::local_; }

  static Idea fromJson(const Json& json);
  Json toJson() const;
};

using IdeaPtr = std::shared_ptr<const Idea>;

}  // namespace mervo::trellan
