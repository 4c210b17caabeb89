// The scan of the top-level windows for a running editor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "platform/owned.h"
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

// Whether a window of this class is an editor's server window: hidden, and
// titled with the server's name (which may hold "-" and "GVIM"), it is never
// a main window.
bool IsServerWindowClass(std::string_view className);

// How a main window is shown, from its state: a minimised one is restored as
// it was, maximised or not; a hidden one is shown in its normal size; a
// visible one keeps its size. No show but the restore activates the window
// when the window handles it, which may be after the scan's final raise.
int ShowCommandFor(bool iconic, bool visible);

// What a scan reads the windows with, made at the first window that needs
// it and released when the scan returns: the buffers of a window's title
// and of its process's name, and the name queries. PSAPI is loaded at the
// first name query, from the system folder only, and
// QueryFullProcessImageNameA is looked up at the same time: a 32-bit
// launcher gets no module names of a 64-bit editor, but gets its image path.
struct WindowReader {
  std::optional<HeapBuffer> title;
  std::optional<HeapBuffer> name;
  bool queriesLoaded = false;
  Library psapi;
  GetModuleBaseNameEntry baseName;
  QueryFullProcessImageNameEntry imagePath;
};

// What the scan carries from window to window through the enumeration.
struct ScanContext {
  WindowReader reader;
  bool GvimWindowFound = false;  // a titled window of an editor process was met
  // The main windows shown, in the order met: from the top of the z-order,
  // so the first is the one the user was using last.
  std::vector<WindowHandle> raised;
  // An editor window did not answer a wait in time: the scan waits for no
  // further one.
  bool unanswered = false;
  bool restored = false;  // a minimised main window behind the first was restored
  HeldError error;        // raised in a window's step; ends the scan
};

// One window's step: reads its title and its process's image name, and
// shows it and keeps it for the raise when it is an editor's main window.
// The show is posted to the window, so that an editor that does not answer
// holds nothing up; a restore behind the first main window is awaited,
// within a bound. Always answers true, so that the enumeration goes on.
bool ScanGvimWindow(WindowHandle window, ScanContext& context);

// Visits every top-level window with ScanGvimWindow, then raises the main
// windows met above every other window, in the order they had among
// themselves, the first (top) one the foreground window; several are read
// once more when the first has answered, and stacked again while they are
// out of their order, a bounded number of times. Gives whether a running
// editor was met. An error raised in a window's step ends the enumeration
// and is raised again here.
bool ScanWindows();

// The path of a running editor's executable, for a run that knows no usable
// one: the image path of the process that owns the first main window met,
// the windows read as the scan reads them. Empty when there is none, or its
// path cannot be read.
std::string RunningGvimPath();

}  // namespace lumbra
