// A named list of accounts; a message written to it goes to each member's private chat.
#pragma once

#include "model/orvobject.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class BroadcastList : public OrvObject {
 public:
  BroadcastList(QString guid, QStringList memberGuids, std::optional<QString> name = std::nullopt);

  std::optional<QString> name;
  QStringList memberGuids;

  Json toJson() const override;
  static std::shared_ptr<BroadcastList> fromJson(const Json& json);

  // The name when set (also when empty), else the known members' nicknames, else the catalogue
  // text in the selected language (or the device's).
  QCoro::Task<QString> getTitle() const;
};

}  // namespace mervo
