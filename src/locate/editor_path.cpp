// Finding the editor: the usability test, the file association and the
// "Open with" entry in the registry, the open-file dialog and the error box.
#include "locate/editor_path.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/editor.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "common/system_paths.h"
#include "common/texts.h"
#include "common/wording.h"
#include "platform/owned.h"
#include "platform/platform.h"

namespace lumbra {

bool NamesGvimExe(const std::string& path) { return Contains(FoldAsciiLower(path), kGvimExeName); }

bool IsGvimPath(const std::string& path) {
  if (path.empty()) return false;

  // The system's file search takes the last component as a pattern, and
  // finds directories too. The file's times play no part: archive tools
  // leave some editors with times that no MS-DOS date can hold.
  const FoundFile found = TheSystem().FindFirstFileA(path);
  {
    FileSearch search(found.search);  // closed at once: the attributes are all it gives
    if (!search) return false;
  }
  if (found.attributes & win::kFileAttributeDirectory) return false;

  return NamesGvimExe(path);
}

std::string GvimPathFromCommand(const std::string& command) {
  const std::size_t at = FoldAsciiLower(command).find(kGvimExeName);
  if (at == std::string::npos) return command;
  std::string path;  // without its double quotes
  for (const char c : std::string_view(command).substr(0, at + kGvimExeName.size())) {
    if (c != '"') path += c;
  }
  return path;
}

namespace {

// The environment's variables in `text` replaced by their values; empty when
// the system cannot expand them, so that no half-made path is tried.
std::string ExpandedText(const std::string& text) {
  const std::uint32_t size = TheSystem().ExpandEnvironmentStringsA(text, {});
  if (size == 0) return {};
  std::vector<char> expanded(size);
  const std::uint32_t taken = TheSystem().ExpandEnvironmentStringsA(text, expanded);
  if (taken == 0 || taken > expanded.size()) return {};
  const std::string_view expansion(expanded.data(), taken);
  return std::string(expansion.substr(0, expansion.find('\0')));
}

// How the default value of a command key read, and its text when it did:
// up to its first zero byte, expanded when it is REG_EXPAND_SZ.
struct CommandValue {
  enum class Read { kNothing, kText, kUnreadable, kOtherType };
  Read read = Read::kNothing;
  std::string text;
};

CommandValue ReadCommand(std::string_view subKey) {
  using Read = CommandValue::Read;
  CommandValue value;
  bool expandable = false;
  {
    // Read access is all a lookup needs; asking for more is refused to
    // users without administrator rights on machine-wide associations.
    const OpenedKey opened =
        TheSystem().RegOpenKeyExA(win::kClassesRoot, std::string(subKey), win::kKeyRead);
    OwnedKey key(opened.key);
    if (opened.status != win::kErrorSuccess) return value;

    const std::string name;  // the default value
    const QueriedValue sized = TheSystem().RegQueryValueExA(key.get(), name, {});
    if (sized.status != win::kErrorSuccess || sized.size == 0) return value;
    std::vector<char> data(sized.size);
    const QueriedValue read = TheSystem().RegQueryValueExA(key.get(), name, data);
    if (read.status != win::kErrorSuccess) return {Read::kUnreadable, {}};
    if (read.type != win::kRegSz && read.type != win::kRegExpandSz) return {Read::kOtherType, {}};
    expandable = read.type == win::kRegExpandSz;
    // The text ends at its first zero byte, or with the data.
    value.read = Read::kText;
    value.text.assign(data.data(), std::min<std::size_t>(read.size, data.size()));
    value.text.resize(std::min(value.text.find('\0'), value.text.size()));
  }
  if (expandable && !value.text.empty()) value.text = ExpandedText(value.text);
  return value;
}

std::string PathFromText(const std::string& command) {
  return command.empty() ? command : GvimPathFromCommand(command);
}

}  // namespace

std::string GvimPathFromRegistry() {
  using Read = CommandValue::Read;
  const CommandValue value = ReadCommand(kAssociationKey);
  const std::string name;  // the default value's, as the messages name it
  if (value.read == Read::kUnreadable) {
    Raise<ERegistryException>(Wording("'").System(name).Own(text::kGetDataFailed));
  }
  if (value.read == Read::kOtherType) {
    Raise<ERegistryException>(Wording("'").System(name).Own(text::kInvalidDataType));
  }
  return PathFromText(value.text);
}

std::string GvimPathFromEditEntry() {
  const CommandValue value = ReadCommand(kEditEntryKey);
  return value.read == CommandValue::Read::kText ? PathFromText(value.text) : std::string();
}

DialogAnswer AskGvimPath(const std::string& startFolder) {
  using namespace std::string_view_literals;
  using Outcome = DialogAnswer::Outcome;
  // comdlg32 is loaded here and only here: importing it would slow every run.
  // By its full path, so that no DLL of that name beside the launcher runs.
  Library comdlg(TheSystem().LoadLibraryA(SystemFolder() + "\\comdlg32.dll"));
  if (!comdlg) return {};
  const auto getOpenFileName = TheSystem().GetProcAddress<GetOpenFileNameEntry>(comdlg.get());
  if (!getOpenFileName) return {};

  OpenFileName dialog;
  if (!startFolder.empty()) dialog.initialDir = WideOfSystem(startFolder);
  // The filter's name and pattern, each ending in a NUL; the literal's
  // length holds both.
  dialog.filter = std::u16string(u"gvim *.exe\0 *.exe\0"sv);
  dialog.filterIndex = 1;
  dialog.title = Wording(kGvimExeName).Own(text::kPleaseSpecify).Wide();
  dialog.file = Wording(kGvimExeName).Wide();
  dialog.maxFile = 260;
  // The launcher's current directory stays as it was: the editor resolves
  // relative file arguments against it.
  dialog.flags =
      win::kOfnHideReadOnly | win::kOfnEnableSizing | win::kOfnExplorer | win::kOfnNoChangeDir;

  if (const auto chosen = TheSystem().GetOpenFileNameW(getOpenFileName, dialog)) {
    // In the ANSI code page, as the rest of the run and the settings file
    // have it, converted as the system's ANSI dialog converts it.
    return {Outcome::kChosen, SystemOfWideWithLookAlikes(*chosen)};
  }
  // No error means the user cancelled; a missing entry tells nothing, so
  // counts as a failure.
  const auto extendedError = TheSystem().GetProcAddress<CommDlgExtendedErrorEntry>(comdlg.get());
  const bool cancelled = extendedError && TheSystem().CommDlgExtendedError(extendedError) == 0;
  return {cancelled ? Outcome::kCancelled : Outcome::kFailed, {}};
}

void ShowGvimPathError(const std::string& rejected) {
  Wording message(kGvimExeName);
  message.Own(text::kPlaceNotFound)
      .Own("\r\n")
      .System(rejected)
      .Own(text::kIsInvalid);
  TheSystem().MessageBoxW(message.Wide(), Wording(text::kErrorBoxTitle).Wide(), win::kMbOk);
}

}  // namespace lumbra
