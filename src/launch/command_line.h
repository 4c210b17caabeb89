// The launcher's command line, and the editor's parameters built from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumbra {

// The longest word the command line is cut into.
inline constexpr std::size_t kMaxWordLength = 4096;

// Cuts a command line into words; word 0 is the program.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The launcher's arguments: the words of its own command line after word 0.
std::vector<std::string> LauncherArguments();

// What the editor is started with, and the arguments as the log shows them.
struct EditorParameters {
  std::string GvimArgs;        // each argument as a space, a quote, its bytes, a quote
  std::string GvimParameters;  // the option, unless "-d" is among them, then GvimArgs
};

// The editor's parameters for the arguments (one or more).
EditorParameters BuildGvimParameters(const std::vector<std::string>& arguments);

}  // namespace lumbra
