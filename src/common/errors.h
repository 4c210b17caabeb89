// The kinds of error a run can end with. Each carries its kind's name, as the
// error report shows it, its message, and the place it was raised.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/wording.h"
#include "platform/fixed_name.h"

namespace lumbra {

class Exception {
 public:
  explicit Exception(Wording message) : message_(std::move(message)) {}
  virtual ~Exception() = default;

  virtual const char* Kind() const { return "Exception"; }
  const Wording& Text() const { return message_; }
  std::string Message() const { return message_.Bytes(); }
  std::uintptr_t Place() const { return place_; }
  void SetPlace(std::uintptr_t place) { place_ = place; }

 private:
  Wording message_;
  std::uintptr_t place_ = 0;
};

// A kind of error of its own, named by `Name`.
template <FixedName Name>
class ErrorKind : public Exception {
 public:
  using Exception::Exception;
  const char* Kind() const override { return Name.text; }
};

// The log file cannot be created.
using EFCreateError = ErrorKind<"EFCreateError">;
// The log file took fewer bytes than it was given.
using EWriteError = ErrorKind<"EWriteError">;
// The editor's file association holds a value that cannot be read as text.
using ERegistryException = ErrorKind<"ERegistryException">;
// Memory for a buffer could not be obtained.
using EOutOfMemory = ErrorKind<"EOutOfMemory">;

// Throws `error`, recording as its place the code that raised it.
template <typename E>
[[noreturn, gnu::noinline]] void Raise(Wording message) {
  E error(std::move(message));
  error.SetPlace(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw error;
}

}  // namespace lumbra
