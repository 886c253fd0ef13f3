// The base of every model object stored as a row: its GUID, change notification, and the
// virtual JSON codec through which any stored object can be written.
#pragma once

#include "functions/change_notifier.h"
#include "functions/json.h"

#include <QString>

namespace mervo {

class OrvObject : public ChangeNotifier {
 public:
  // `logger` is the subclass's module logger, used for its notifications.
  explicit OrvObject(QString guid, const Logger* logger = nullptr);
  ~OrvObject() override;

  const QString& guid() const { return _guid; }

  // {"guid": guid}. Stored subclasses write their own form, starting from this one so that
  // "guid" stays the first key.
  virtual Json toJson() const;

 private:
  QString _guid;
};

}  // namespace mervo
