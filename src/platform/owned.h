// Move-only owners for what the launcher gets from the platform: each kind
// knows its own "none" value and how it is released, so every handle, key,
// library and buffer is released exactly once on every way out.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace lumbra {

template <typename Kind>
class Owned {
 public:
  using Value = typename Kind::Value;

  Owned() = default;
  explicit Owned(Value value) : value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Owned() { reset(); }

  Value get() const { return value_; }
  explicit operator bool() const { return value_ != Kind::none(); }

  Value release() { return std::exchange(value_, Kind::none()); }
  void reset(Value value = Kind::none()) {
    Value old = std::exchange(value_, value);
    if (old != Kind::none()) Kind::close(old);
  }

 private:
  Value value_ = Kind::none();
};

struct FileSearchKind {
  using Value = KernelHandle;
  static Value none() { return win::kInvalidHandle; }
  static void close(Value v) { Sys().FindClose(v); }
};

struct FileKind {
  using Value = KernelHandle;
  static Value none() { return win::kInvalidHandle; }
  static void close(Value v) { Sys().CloseHandle(v); }
};

struct ProcessKind {
  using Value = KernelHandle;
  static Value none() { return win::kNullHandle; }
  static void close(Value v) { Sys().CloseHandle(v); }
};

struct RegistryKeyKind {
  using Value = RegistryKey;
  static Value none() { return RegistryKey{0}; }
  static void close(Value v) { Sys().RegCloseKey(v); }
};

struct LibraryKind {
  using Value = ModuleHandle;
  static Value none() { return ModuleHandle{0}; }
  static void close(Value v) { Sys().FreeLibrary(v); }
};

struct HeapBlockKind {
  using Value = void*;
  static Value none() { return nullptr; }
  static void close(Value v) { Sys().HeapFree(v); }
};

using FileSearch = Owned<FileSearchKind>;
using File = Owned<FileKind>;
using Process = Owned<ProcessKind>;
using OwnedKey = Owned<RegistryKeyKind>;
using Library = Owned<LibraryKind>;
using HeapBlock = Owned<HeapBlockKind>;

}  // namespace lumbra
