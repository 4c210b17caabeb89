// The launcher's command line, and the editor's parameters built from it.
#pragma once

#include <string>
#include <vector>

namespace lumbra {

// The longest word the command line is cut into.
inline constexpr std::size_t kMaxWordLength = 4096;

// Cuts a command line into words; word 0 is the program.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The launcher's arguments: the words of its own command line after word 0.
std::vector<std::string> LauncherArguments();

// Sets GvimArgs and GvimParameters from the arguments (one or more).
void BuildGvimParameters(const std::vector<std::string>& arguments);

// Starts the editor at sGvim with `parameters`, or bare when it is null.
void StartGvim(const std::string* parameters);

}  // namespace lumbra
