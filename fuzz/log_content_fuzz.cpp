// Log lines hold window titles and paths, any bytes at all: the file's
// content must give them back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/debug_log.h"
#include "fuzz/fuzz_target.h"

namespace lumbra::fuzz {

void FuzzOne(std::span<const std::uint8_t> bytes) {
  Install();

  FuzzedDataProvider input(bytes.data(), bytes.size());
  std::vector<std::string> lines;
  while (input.remaining_bytes() > 0) lines.push_back(input.ConsumeRandomLengthString(300));

  const std::string content = LogContent(lines);
  std::size_t length = 0;
  bool holdsLineEnd = false;
  for (const std::string& line : lines) {
    length += line.size() + 2;
    holdsLineEnd = holdsLineEnd || line.find("\r\n") != std::string::npos;
  }
  Check(content.size() == length, "each line gains exactly two bytes");
  Check(lines.empty() || content.ends_with("\r\n"), "the last line is ended too");

  // Cut back at every CR LF, left to right.
  std::vector<std::string> back;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t end = content.find("\r\n", at);
    Check(end != std::string::npos, "the content ends with a line end");
    back.push_back(content.substr(at, end - at));
    at = end + 2;
  }
  if (!holdsLineEnd) Check(back == lines, "the content splits back into the lines");

  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  Check(content == joined, "the lines are written in order, nothing added");
}

}  // namespace lumbra::fuzz
