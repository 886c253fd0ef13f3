// An optional value held on the heap: the size of a pointer while absent. For large members
// that most objects never hold, where std::optional would carry their full size in every
// object. Reads like std::optional; copies copy the value.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mervo {

// A null _value is the absent state, and each present value has its own allocation. Copying a
// present value therefore allocates again, while moving hands over the pointer and leaves the
// source absent, unlike a moved-from std::optional, which still holds a value.
template <typename T>
class Boxed {
 public:
  using value_type = T;

  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(const T& value) : _value(std::make_unique<T>(value)) {}
  Boxed(T&& value) : _value(std::make_unique<T>(std::move(value))) {}
  Boxed(const std::optional<T>& value) {
    if (value) _value = std::make_unique<T>(*value);
  }
  Boxed(std::optional<T>&& value) {
    if (value) _value = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : _value(other._value ? std::make_unique<T>(*other._value) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;

  // The copy is made before the old value is released, so a copy that throws leaves this box as it
  // was. References into the old value end here, because the new one lives in another allocation.
  Boxed& operator=(const Boxed& other) {
    if (this != &other) _value = other._value ? std::make_unique<T>(*other._value) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) {
    _value.reset();
    return *this;
  }
  Boxed& operator=(const std::optional<T>& value) { return *this = Boxed(value); }
  Boxed& operator=(std::optional<T>&& value) { return *this = Boxed(std::move(value)); }
  // Takes what T can be built from. Boxes, optionals and nullopt are kept out so that they reach
  // the overloads above, where an absent source clears this box; a non-const one could otherwise
  // match U&& more closely than a const reference.
  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Boxed> &&
           !std::is_same_v<std::decay_t<U>, std::optional<T>> &&
           !std::is_same_v<std::decay_t<U>, std::nullopt_t>) Boxed&
  operator=(U&& value) {
    _value = std::make_unique<T>(std::forward<U>(value));
    return *this;
  }

  bool has_value() const noexcept { return _value != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // Unchecked, like the arrow: the caller must know that a value is present. value() throws
  // instead.
  T& operator*() & { return *_value; }
  const T& operator*() const& { return *_value; }
  T* operator->() { return _value.get(); }
  const T* operator->() const { return _value.get(); }
  T& value() & {
    if (!_value) throw std::bad_optional_access();
    return *_value;
  }
  const T& value() const& {
    if (!_value) throw std::bad_optional_access();
    return *_value;
  }
  template <typename U>
  T value_or(U&& fallback) const {
    return _value ? *_value : T(std::forward<U>(fallback));
  }
  void reset() noexcept { _value.reset(); }
  template <typename... Args>
  T& emplace(Args&&... args) {
    _value = std::make_unique<T>(std::forward<Args>(args)...);
    return *_value;
  }
  operator std::optional<T>() const { return _value ? std::optional<T>(*_value) : std::nullopt; }

  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }
  friend bool operator==(const Boxed& a, const T& b) { return a && *a == b; }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    // Once either side is absent, the two are equal only if both are.
    if (!a || !b) return !a && !b;
    return *a == *b;
  }
  // Takes part only when T itself has ==; for other types this overload drops out instead of
  // failing in its body.
  template <typename U = T>
  friend bool operator==(const Boxed& a, const Boxed& b) requires requires(const U& x) {
    x == x;
  }
  {
    if (!a || !b) return !a && !b;
    return *a == *b;
  }

 private:
  std::unique_ptr<T> _value;
};

}  // namespace mervo
