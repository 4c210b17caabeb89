// The scan of the top-level windows for a running editor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace lumbra {

// What one window is to the scan.
enum class WindowRole {
  kOther,         // untitled, or not an editor's
  kEditorWindow,  // a titled window of an editor process
  kMainWindow,    // an editor's main window: shown and brought to the front
};

// The decision for one window from its title and its process's image name.
WindowRole ClassifyWindow(const std::string& title, const std::string& imageName);

// The enumeration callback: one window's step. Always answers true.
bool ScanGvimWindow(WindowHandle window, std::intptr_t value);

// Visits every top-level window with ScanGvimWindow. An error raised in a
// window's step ends the enumeration and is raised again here.
void ScanWindows();

}  // namespace lumbra
