// The scan of the top-level windows for a running editor.
#pragma once

#include <exception>
#include <optional>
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

// How a main window is shown, from its state: a minimised one is restored as
// it was, maximised or not; a hidden one is shown in its normal size; a
// visible one keeps its size. No show but the restore activates the window
// when the window handles it, which may be after the scan's final raise.
int ShowCommandFor(bool iconic, bool visible);

// What the scan carries from window to window through the enumeration.
struct ScanContext {
  bool GvimWindowFound = false;  // a titled window of an editor process was met
  // The first main window raised: the one nearest the top of the z-order,
  // which the user was using last.
  std::optional<WindowHandle> firstRaised;
  // An editor window restored behind it did not answer in time: the scan
  // waits for no further restore.
  bool restoreUnanswered = false;
  std::exception_ptr error;  // raised in a window's step; ends the scan
};

// One window's step: reads its title and its process's image name, and
// shows and raises it when it is an editor's main window. The show is posted
// to the window, so that an editor that does not answer holds nothing up; a
// restore behind the first window raised is awaited, within a bound.
// Always answers true, so that the enumeration goes on.
bool ScanGvimWindow(WindowHandle window, ScanContext& context);

// Visits every top-level window with ScanGvimWindow, then brings the first
// main window raised to the top and the foreground once more: windows come
// top first, so the last raised is the one furthest back. Gives whether a
// running editor was met. An error raised in a window's step ends the
// enumeration and is raised again here.
bool ScanWindows();

}  // namespace lumbra
