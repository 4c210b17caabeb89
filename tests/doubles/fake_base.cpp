// The recording double's base: the record of calls, and the resources given out and taken back.
#include "tests/doubles/fake_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Number;

// ---- Records and checks. ----

void FakeBase::Record(std::string text, std::string file) {
  calls_.push_back({std::move(text), mark(), std::move(file)});
}

std::vector<std::string> FakeBase::Calls() const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) texts.push_back(call.text);
  return texts;
}

std::vector<std::string> FakeBase::CallsNamed(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    // A call recorded without arguments has no space, so find gives npos and substr keeps the
    // whole text: "FindClose" is then its own name.
    const std::string_view name = std::string_view(call.text).substr(0, call.text.find(' '));
    if (std::find(names.begin(), names.end(), name) != names.end()) texts.push_back(call.text);
  }
  return texts;
}

std::vector<std::string> FakeBase::CallsBeginningWith(
    std::initializer_list<std::string_view> prefixes) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    for (const std::string_view prefix : prefixes) {
      if (call.text.starts_with(prefix)) {
        texts.push_back(call.text);
        // One match is enough. Without the break, a call that begins with two of the prefixes
        // would be listed twice.
        break;
      }
    }
  }
  return texts;
}

// The prefix need not end at a word: "FindFirstFile" counts both FindFirstFileA and
// FindFirstFileW.
std::size_t FakeBase::CountOf(std::string_view prefix) const {
  return std::count_if(calls_.begin(), calls_.end(),
                       [&](const Call& call) { return call.text.starts_with(prefix); });
}

std::vector<std::string> FakeBase::CallsOnFile(std::string_view path) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    // Calls made on no file are left out even when `path` is empty, a prefix that every string
    // begins with.
    if (!call.file.empty() && call.file.starts_with(path)) texts.push_back(call.text);
  }
  return texts;
}

std::size_t FakeBase::MarkAt(std::string_view prefix) const {
  for (const Call& call : calls_) {
    if (call.text.starts_with(prefix)) return call.mark;
  }
  ADD_FAILURE() << "no call " << prefix;
  return 0;
}

std::uintptr_t FakeBase::Give(std::string kind, std::string what) {
  const std::uintptr_t id = next_;
  // One counter serves every kind and Give does not go back on it (0x100, then 0x104), so a handle
  // used after its release is not mistaken for a newer resource.
  next_ += 4;
  out_[id] = {std::move(kind), std::move(what)};
  return id;
}

std::optional<FakeBase::Resource> FakeBase::TakeBack(std::uintptr_t id, std::string_view kind,
                                                     std::string_view by) {
  const auto it = out_.find(id);
  if (it == out_.end()) {
    problems_.push_back(std::string(by) + " of " + Number(id) + ", which is not open");
    return std::nullopt;
  }
  if (it->second.kind != kind) {
    problems_.push_back(std::string(by) + " of a " + it->second.kind + " handle");
    // The resource stays in out_, so releasing it by the wrong call shows up twice in
    // ExpectBalanced: as a problem and as not released.
    return std::nullopt;
  }
  Resource resource = it->second;
  out_.erase(it);
  return resource;
}

}  // namespace lumbra::testing
