// The kinds of error a run can end with. Each carries its kind's name, as the
// error report shows it, its message, and the place it was raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "common/wording.h"

namespace lumbra {

class Exception {
 public:
  explicit Exception(Wording message) : message_(std::move(message)) {}
  virtual ~Exception() = default;

  virtual const char* Kind() const { return "Exception"; }
  const Wording& Text() const { return message_; }
  std::uintptr_t Place() const { return place_; }
  void SetPlace(std::uintptr_t place) { place_ = place; }
  // Gives the message away, for an error that is raised again as another
  // object (HeldError).
  Wording TakeText() noexcept { return std::move(message_); }

 private:
  Wording message_;
  std::uintptr_t place_ = 0;
};

// The kinds of error of their own, each a class named as the error report
// names it. Not one template named by the text: an exception's type goes
// into the program by its mangled name, which spelled out each character of
// the text (about 100 bytes more for each kind).

// The log file cannot be created.
class EFCreateError final : public Exception {
 public:
  using Exception::Exception;
  const char* Kind() const override { return "EFCreateError"; }
};

// The log file took fewer bytes than it was given.
class EWriteError final : public Exception {
 public:
  using Exception::Exception;
  const char* Kind() const override { return "EWriteError"; }
};

// The editor's file association holds a value that cannot be read as text.
class ERegistryException final : public Exception {
 public:
  using Exception::Exception;
  const char* Kind() const override { return "ERegistryException"; }
};

// Memory for a buffer could not be obtained.
class EOutOfMemory final : public Exception {
 public:
  using Exception::Exception;
  const char* Kind() const override { return "EOutOfMemory"; }
};

// An error caught where it may not unwind any further (in a system's
// callback), held to be raised again past that point: an Exception of the
// same kind, message and place, a std::bad_alloc, another std::exception
// with the same what() text, or an error of no known type. Holding takes
// the message over and copies the text into its own room, so that it never
// needs memory.
class HeldError {
 public:
  // Holds the error being handled: called only within a handler.
  void HoldCurrent() noexcept {
    try {
      throw;
    } catch (Exception& e) {
      held_ = Held::kException;
      kind_ = e.Kind();
      place_ = e.Place();
      message_ = e.TakeText();
    } catch (const std::bad_alloc&) {
      held_ = Held::kBadAlloc;
    } catch (const std::exception& e) {
      held_ = Held::kOther;
      Copy(e.what(), what_);
    } catch (...) {
      held_ = Held::kUnknown;
    }
  }

  explicit operator bool() const { return held_ != Held::kNone; }

  // Raises the error held.
  [[noreturn]] void RaiseAgain() {
    switch (held_) {
      case Held::kException: {
        Again error(kind_, std::move(message_));
        error.SetPlace(place_);
        throw error;
      }
      case Held::kBadAlloc:
        throw std::bad_alloc();
      case Held::kOther:
        throw OtherAgain(what_);
      default:
        throw UnknownAgain{};
    }
  }

 private:
  enum class Held { kNone, kException, kBadAlloc, kOther, kUnknown };
  class Again : public Exception {
   public:
    Again(const char* kind, Wording message) : Exception(std::move(message)), kind_(kind) {}
    const char* Kind() const override { return kind_; }

   private:
    const char* kind_;
  };
  // Its own copy of the text: the holder is gone once the error is raised.
  class OtherAgain : public std::exception {
   public:
    explicit OtherAgain(const char* what) { Copy(what, what_); }
    const char* what() const noexcept override { return what_; }

   private:
    char what_[1024];
  };
  static void Copy(const char* text, char (&to)[1024]) noexcept {
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < sizeof to; ++i) to[i] = text[i];
    to[i] = '\0';
  }
  struct UnknownAgain {};

  Held held_ = Held::kNone;
  const char* kind_ = nullptr;  // an Exception's Kind(): a name of static storage
  Wording message_;
  std::uintptr_t place_ = 0;
  char what_[1024] = {};  // more than the error report shows of a message
};

// Throws `error`, recording as its place the code that raised it.
template <typename E>
[[noreturn, gnu::noinline]] void Raise(Wording message) {
  E error(std::move(message));
  error.SetPlace(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw error;
}

}  // namespace lumbra
