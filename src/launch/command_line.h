// The launcher's command line, and the editor's parameters built from it.
//
// The command line is read in the ANSI code page when every character of it
// survives that code page, else in UTF-16; the words and the parameters
// follow the same rules in both, byte by byte or code unit by code unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumbra {

// The longest word the command line is cut into, in bytes or code units.
inline constexpr std::size_t kMaxWordLength = 4096;

// Cuts a command line into words; word 0 is the program. In UTF-16 a
// surrogate pair is never cut at the word limit.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The launcher's arguments (the words of its command line after word 0): in
// the ANSI code page, exactly as the system's ANSI command line gives them,
// when every character of the command line converts to that code page and
// back unchanged; else in UTF-16.
using Arguments = std::variant<std::vector<std::string>, std::vector<std::u16string>>;
Arguments LauncherArguments();

// Arguments in either form, as the steps that do not care take them.
std::size_t CountOf(const Arguments& arguments);
// `count` of them from `from` on, in their form.
Arguments SliceOf(const Arguments& arguments, std::size_t from, std::size_t count);
// Those at the indices `at`, in that order, in their form.
Arguments WordsAt(const Arguments& arguments, const std::vector<std::size_t>& at);
// `more` after `arguments`, in the form of `arguments` (UTF-16 when either
// is; more in the ANSI code page goes wide by that code page).
void AppendArguments(Arguments& arguments, const Arguments& more);
// Whether "-d" is among them: they are one diff, not files to open as tabs.
bool IsDiff(const Arguments& arguments);
// Each of them in UTF-16.
std::vector<std::u16string> WideArguments(const Arguments& arguments);

// What the editor is started with, and the arguments as the log shows them.
template <typename Char>
struct EditorParameters {
  std::basic_string<Char> GvimArgs;        // each argument: a space, a quote, it, a quote
  std::basic_string<Char> GvimParameters;  // the option and GvimArgs; GvimArgs alone with "-d"
  bool diff = false;                       // "-d" is among the arguments
};

// The editor's parameters for the arguments (one or more).
EditorParameters<char> BuildGvimParameters(const std::vector<std::string>& arguments);
EditorParameters<char16_t> BuildGvimParameters(const std::vector<std::u16string>& arguments);

// How many arguments each start carries when one start cannot carry them
// all: each start the option and as many whole arguments, in order, as fit
// in `room` code units, an argument that fits no start alone in one of its
// own. `units` gives each argument's length in UTF-16 code units; the
// arguments whose indexes `lastOfStart` lists, in ascending order, are each
// the last of its start.
std::vector<std::size_t> PackArguments(const std::vector<std::size_t>& units, std::size_t room,
                                       const std::vector<std::size_t>& lastOfStart = {});

// The parameters of several starts that hand the arguments over in order
// when one start cannot carry them: each the option and as many whole
// arguments as fit in `room` code units (an argument that fits no start
// alone gets one of its own). `units` gives each argument's length in UTF-16
// code units.
std::vector<std::string> SplitGvimParameters(const std::vector<std::string>& arguments,
                                             const std::vector<std::size_t>& units,
                                             std::size_t room);
std::vector<std::u16string> SplitGvimParameters(const std::vector<std::u16string>& arguments,
                                                const std::vector<std::size_t>& units,
                                                std::size_t room);

}  // namespace lumbra
