// Move-only owners for what the launcher gets from the platform: each kind
// knows its own "none" value and the call that releases it, so every handle,
// key, library and buffer is released exactly once on every way out, and a
// handle of one kind cannot be released by the call of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/platform.h"

namespace lumbra {

template <typename Value, Value None, void (Platform::*Release)(Value)>
class Owned {
 public:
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
  explicit operator bool() const { return value_ != None; }

  Value release() { return std::exchange(value_, None); }
  void reset(Value value = None) {
    const Value old = std::exchange(value_, value);
    if (old != None) (TheSystem().*Release)(old);
  }

 private:
  Value value_ = None;
};

using FileSearch = Owned<FindHandle, win::kInvalidFind, &Platform::FindClose>;
using File = Owned<FileHandle, win::kInvalidFile, &Platform::CloseHandle>;
using Process = Owned<ProcessHandle, win::kNoProcess, &Platform::CloseHandle>;
using Mutex = Owned<MutexHandle, win::kNoMutex, &Platform::CloseHandle>;
using OwnedKey = Owned<RegistryKey, win::kNoKey, &Platform::RegCloseKey>;
using Library = Owned<ModuleHandle, win::kNoModule, &Platform::FreeLibrary>;
using Mapping = Owned<MappingHandle, win::kNoMapping, &Platform::CloseHandle>;
using MappedView = Owned<char*, nullptr, &Platform::UnmapViewOfFile>;
using Window = Owned<WindowHandle, win::kNoWindow, &Platform::DestroyWindow>;

// A mutex held for the guard's life, when it could be had within
// `milliseconds`. An abandoned one (the process that held it ended without
// letting it go) is held all the same; kNoMutex is never waited for.
class MutexHold {
 public:
  MutexHold(MutexHandle mutex, std::uint32_t milliseconds) : mutex_(mutex) {
    if (mutex_ == win::kNoMutex) return;
    const std::uint32_t wait = TheSystem().WaitForSingleObject(mutex_, milliseconds);
    held_ = wait == win::kWaitObject0 || wait == win::kWaitAbandoned;
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  // The mutex was had (an abandoned one too).
  explicit operator bool() const { return held_; }
  ~MutexHold() {
    if (held_) TheSystem().ReleaseMutex(mutex_);
  }

 private:
  MutexHandle mutex_;
  bool held_ = false;
};

// A block of the process heap, held with its size.
class HeapBuffer {
 public:
  explicit HeapBuffer(std::size_t size) : block_(TheSystem().HeapAlloc(size)), size_(size) {}
  explicit operator bool() const { return static_cast<bool>(block_); }
  std::span<char> bytes() const { return {block_.get(), block_ ? size_ : 0}; }

 private:
  Owned<char*, nullptr, &Platform::HeapFree> block_;
  std::size_t size_;
};

}  // namespace lumbra
