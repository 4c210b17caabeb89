// Starting the editor, and waiting until it has taken what it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch/command_line.h"

namespace lumbra {

// How a start of the editor came out.
struct StartOutcome {
  bool started = false;  // the system started the editor
  // The started editor ended within the wait with this exit code, not 0: it
  // took nothing (a broken installation, say).
  std::optional<std::uint32_t> failedExitCode;
  // Whether the start did its work.
  explicit operator bool() const { return started && !failedExitCode; }
};

// Starts the editor at `gvim` bare, or with `parameters`, then waits until
// the started process has handed its files to the running editor and ended,
// or has become the editor and named its server, each wait at most
// kEditorReadyWaitMs. The wide form takes the path from the ANSI code page.
StartOutcome StartGvim(const std::string& gvim);
StartOutcome StartGvim(const std::string& gvim, const std::string& parameters);
StartOutcome StartGvim(const std::string& gvim, const std::u16string& parameters);

// Hands the arguments, built into `parameters`, to the editor at `gvim`: in
// one start when one command line can carry them, else in several, in order,
// each waited for before the next, and never an argument cut. Stops at the
// first start that fails, and gives its outcome. A diff, which is one new
// editor, cannot be split: raises Exception when one start cannot carry it.
StartOutcome StartGvim(const std::string& gvim, const std::vector<std::string>& arguments,
                       const EditorParameters<char>& parameters);
StartOutcome StartGvim(const std::string& gvim, const std::vector<std::u16string>& arguments,
                       const EditorParameters<char16_t>& parameters);

}  // namespace lumbra
