// A page that wants a say in the user's back action (Escape, the mouse's back button): the
// navigator asks the top page before it leaves it.
#pragma once

namespace mervo {

class BackGuard {
 public:
  virtual ~BackGuard() = default;
  // False keeps the page (it may then act on the request itself).
  virtual bool allowBack() = 0;
};

}  // namespace mervo
