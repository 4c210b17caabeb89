// Starting the editor.
#pragma once

#include <string>

namespace lumbra {

// Starts the editor at `gvim` with `parameters`, or bare when it is null.
// Gives whether the system started it.
bool StartGvim(const std::string& gvim, const std::string* parameters);

}  // namespace lumbra
