// Starting the editor, and waiting until it has taken what it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch/command_line.h"
#include "platform/owned.h"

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

// Starts the editor at `gvim` bare, then waits until the started process
// has handed over to the running editor and ended, or has become the editor
// and named its server, each wait at most kEditorReadyWaitMs. A start with
// files is begun and waited for apart (BeginGvim, AwaitEditor), so that what
// it carried can be noted in between.
StartOutcome StartGvim(const std::string& gvim);

// Whether one command line that starts the editor at `gvim` can carry
// `parameters`.
bool OneStartCarries(const std::string& gvim, const Word& parameters);

// A start of the editor that has been made but not yet waited for.
struct EditorStart {
  bool started = false;  // the system started it, or a running editor's server took the files
  Process process;       // none for a program that is not a Windows one
  WindowHandle server = win::kNoWindow;  // the server that took the files, by keys
};

// Starts the editor at `gvim` with `parameters` and returns at once, so that
// what the start carried can be noted before the wait (AwaitEditor).
// Parameters in UTF-16 go through the wide start, which takes the path from
// the ANSI code page; else the start is the ANSI one.
EditorStart BeginGvim(const std::string& gvim, const Word& parameters);

// Waits, as StartGvim does, for a started editor to have taken its files or
// named its server, and gives the start's outcome.
StartOutcome AwaitEditor(const EditorStart& start);

// How many of the arguments each start of the editor at `gvim` carries, in
// order: one start when one command line can carry them all, else as few
// as the command line's limit allows, never an argument cut; an argument
// with a backtick is the last of its start.
std::vector<std::size_t> PlanStarts(const std::string& gvim, const Words& arguments);

}  // namespace lumbra
