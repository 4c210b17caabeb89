// The kinds of error a run can end with. Each carries its kind's name, as the
// error report shows it, its message, and the place it was raised.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/wording.h"

namespace lumbra {

// The kinds' names. An error of no kind of its own is an Exception.
inline constexpr const char* kException = "Exception";
// The log file cannot be created.
inline constexpr const char* kEFCreateError = "EFCreateError";
// The log file took fewer bytes than it was given.
inline constexpr const char* kEWriteError = "EWriteError";
// The editor's file association holds a value that cannot be read as text.
inline constexpr const char* kERegistryException = "ERegistryException";
// Memory for a buffer could not be obtained.
inline constexpr const char* kEOutOfMemory = "EOutOfMemory";

// One class for every kind: the kind is a name the error carries, which is
// all that the run's end reads of it.
class Exception {
 public:
  explicit Exception(Wording message, const char* kind = kException)
      : message_(std::move(message)), kind_(kind) {}

  const char* Kind() const { return kind_; }
  const Wording& Text() const { return message_; }
  std::string Message() const { return message_.Bytes(); }
  std::uintptr_t Place() const { return place_; }
  void SetPlace(std::uintptr_t place) { place_ = place; }

 private:
  Wording message_;
  const char* kind_;
  std::uintptr_t place_ = 0;
};

// Throws an error of `kind` with `message`, recording as its place the code
// that called it.
[[noreturn, gnu::noinline]] void Raise(Wording message, const char* kind = kException);

}  // namespace lumbra
