// Finding the editor: the usability test, the file association and the
// "Open with" entry in the registry, the open-file dialog and the error box.
#pragma once

#include <string>

namespace lumbra {

// Whether `path` names an existing file and holds "gvim.exe" in any case.
bool IsGvimPath(const std::string& path);

// The text part of the usability test: the path, folded to lower case,
// holds "gvim.exe".
bool NamesGvimExe(const std::string& path);

// The editor path from the file association; empty when there is none. A
// REG_EXPAND_SZ value has its variables expanded first (empty when they
// cannot be). Raises ERegistryException for a value that cannot be read as
// text.
std::string GvimPathFromRegistry();

// The editor path from the "Open with" entry, read as the association is;
// empty when there is none and on any failure to read it.
std::string GvimPathFromEditEntry();

// The editor's path out of an association command line: cut after the first
// "gvim.exe" (in any case), every double quote removed; the whole text when
// it holds none.
std::string GvimPathFromCommand(const std::string& command);

// How the open-file dialog ended, and the path when one was chosen.
struct DialogAnswer {
  enum class Outcome { kChosen, kCancelled, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::string path;
};

// Asks the user for the editor in the open-file dialog, starting in
// `startFolder` (the system's choice when it is empty).
DialogAnswer AskGvimPath(const std::string& startFolder);

// Tells the user that no usable editor path was found; `rejected` is the
// last path tried.
void ShowGvimPathError(const std::string& rejected);

}  // namespace lumbra
