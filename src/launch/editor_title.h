// The title of the running editor's main window: gvim retitles it once it has
// carried out a hand-over, the one sign it gives of being ready for the next.
#pragma once

#include <optional>
#include <string>

namespace lumbra {

// The title of the main window of the editor that holds the server name the
// editor's clients hand their files to; nothing when none runs, or its
// process has no main window of gvim's class.
std::optional<std::string> ServerTitle();

}  // namespace lumbra
