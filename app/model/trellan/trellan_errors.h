// The typed errors of the partner module. The text form of each is its message.
#pragma once

#include "functions/errors.h"

namespace mervo::trellan {

// A JSON value of the wrong kind for its reading rule, e.g. `"title": expected a text, found a
// number`.
class TrellanTypeError : public MervoError {
 public:
  using MervoError::MervoError;
};

// A value outside what an operation accepts: an unknown enumeration number, a missing id.
class TrellanArgumentError : public MervoError {
 public:
  using MervoError::MervoError;
};

// An answer that cannot be used: not JSON, not the expected shape.
class TrellanFormatError : public FormatError {
 public:
  using FormatError::FormatError;
};

// A local file that cannot be read.
class TrellanFileError : public MervoError {
 public:
  using MervoError::MervoError;
};

// An operation called in a state where it cannot run.
class StateError : public MervoError {
 public:
  using MervoError::MervoError;
};

}  // namespace mervo::trellan
