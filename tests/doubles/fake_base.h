// The base of the recording double: what each group of its calls shares.
// It keeps every call in order, tracks every handle, key, library and other
// resource it gave out so that a test can check each was released exactly
// once, and holds the clock that waits move on and the other runs, which a
// test plays at this run's waits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace lumbra::testing {

class FakeBase : public Platform {
 public:
  // Asked at every call; what it gives is kept with the call (MarkAt).
  std::function<std::size_t()> mark = [] { return std::size_t{0}; };
  // Called at every wait but the queue's own (the run mutex, a started
  // editor, an opened process, a Sleep): a test plays the other runs of a
  // burst there, as they act while this one waits.
  std::function<void()> meanwhile;
  std::uint32_t tick = 100000;  // GetTickCount; Sleep and the waits that run out move it on

  // ---- What the double saw. ----
  // Every call, in order, as "Name argument ...".
  std::vector<std::string> Calls() const;
  // The calls whose name (first word) is one of `names`.
  std::vector<std::string> CallsNamed(std::initializer_list<std::string_view> names) const;
  // The calls that begin with one of `prefixes`.
  std::vector<std::string> CallsBeginningWith(
      std::initializer_list<std::string_view> prefixes) const;
  // How many calls begin with `prefix`.
  std::size_t CountOf(std::string_view prefix) const;
  // The calls made on the file at `path` or on files whose names begin with
  // it (its temporary files): by name, or through a handle or search of it.
  std::vector<std::string> CallsOnFile(std::string_view path) const;
  // What `mark` gave at the first call that begins with `prefix`; fails the
  // test when there is no such call.
  std::size_t MarkAt(std::string_view prefix) const;

 protected:
  struct Call {
    std::string text;
    std::size_t mark;
    std::string file;  // the file it was made on, without "\\?\"; empty for others
  };
  // A resource the double gave out and not yet taken back.
  struct Resource {
    std::string kind;  // "search", "process", "file", "key", "library"
    std::string what;  // for messages: the path, the process id...
  };

  void Record(std::string text, std::string file = {});
  std::uintptr_t Give(std::string kind, std::string what);
  // Takes back a resource of `kind`; notes a problem when it is not out.
  std::optional<Resource> TakeBack(std::uintptr_t id, std::string_view kind, std::string_view by);
  // Copies `text` into `buffer` as the system does: cut to one unit less than
  // its size and NUL-terminated; gives the units copied.
  template <typename Char>
  static std::uint32_t CopyOut(std::basic_string_view<Char> text, std::span<Char> buffer) {
    if (buffer.empty()) return 0;
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), n, buffer.data());
    buffer[n] = Char{};
    return static_cast<std::uint32_t>(n);
  }

  std::vector<Call> calls_;
  std::uintptr_t next_ = 0x100;
  std::map<std::uintptr_t, Resource> out_;
  std::uint32_t lastError_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace lumbra::testing
