/*
 * Keeps the GUID, passes the logger to ChangeNotifier and writes the base JSON form.
 */
#include "model/orvobject.h"

namespace mervo {

OrvObject::OrvObject(QString guid, const Logger* logger)
    : ChangeNotifier(logger), _guid(std::move(guid)) {}

OrvObject::~OrvObject() = default;

Json OrvObject::toJson() const {
  JsonWriter w;
  w.text("guid", _guid);
  return w.take();
}

}  // namespace mervo
