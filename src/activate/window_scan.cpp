// The scan of the top-level windows for a running editor.
//
// A running editor is known by its process's image name, exactly "gvim.exe",
// and its main window by a title holding "-" and "GVIM". Each main window is
// shown and brought to the front; any titled editor window met means an
// editor runs, so no second one is started.
#include "activate/window_scan.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "diag/debug_log.h"
#include "launch/editor.h"
#include "launch/errors.h"
#include "launch/path_text.h"
#include "launch/run_state.h"
#include "launch/texts.h"
#include "platform/owned.h"

namespace lumbra {

namespace {

constexpr std::uint32_t kQueryAccess = win::kProcessQueryInformation | win::kProcessVmRead;

// PSAPI is loaded at the first name query, from the system folder only, and
// kept. QueryFullProcessImageNameA is looked up at the same time: a 32-bit
// launcher gets no module names of a 64-bit editor, but gets its image path.
void LoadNameQueries() {
  if (S.psapiTried) return;
  S.psapiTried = true;
  S.psapi = Sys().LoadLibraryA(Sys().GetSystemDirectoryA() + "\\PSAPI.dll");
  if (S.psapi != ModuleHandle{0}) {
    S.getModuleBaseName = Sys().GetProcAddress(S.psapi, "GetModuleBaseNameA");
  }
  const ModuleHandle kernel = Sys().GetModuleHandleA("kernel32.dll");
  if (kernel != ModuleHandle{0}) {
    S.queryFullProcessImageName = Sys().GetProcAddress(kernel, "QueryFullProcessImageNameA");
  }
}

// The text before the first NUL of a buffer the system filled.
std::string TextOf(const char* buffer, std::uint32_t length) {
  if (length == 0) return {};
  std::string text(buffer, std::min<std::size_t>(length, NameBufferSize - 1));
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

std::string ImageNameOf(KernelHandle process, char* buffer) {
  LoadNameQueries();
  std::uint32_t length = 0;
  if (S.getModuleBaseName != ProcAddress{0}) {
    length = Sys().GetModuleBaseNameA(S.getModuleBaseName, process, buffer, NameBufferSize);
  }
  if (length > 0) return TextOf(buffer, length);
  if (S.queryFullProcessImageName == ProcAddress{0}) return {};
  length = Sys().QueryFullProcessImageNameA(S.queryFullProcessImageName, process, buffer,
                                            NameBufferSize);
  return BaseName(TextOf(buffer, length));
}

bool ScanAtEdge(WindowHandle window, std::intptr_t value) noexcept {
  try {
    return ScanGvimWindow(window, value);
  } catch (...) {
    S.scanError = std::current_exception();
    return false;
  }
}

}  // namespace

WindowRole ClassifyWindow(const std::string& title, const std::string& imageName) {
  if (title.empty() || imageName != GvimExeName) return WindowRole::kOther;
  if (Contains(title, kTitleDash) && Contains(title, kTitleGvim)) return WindowRole::kMainWindow;
  return WindowRole::kEditorWindow;
}

bool ScanGvimWindow(WindowHandle window, std::intptr_t /*value*/) {
  HeapBlock titleBuffer(Sys().HeapAlloc(NameBufferSize));
  if (!titleBuffer) Raise<EOutOfMemory>(std::string(text::kOutOfMemory));
  HeapBlock nameBuffer(Sys().HeapAlloc(NameBufferSize));
  if (!nameBuffer) Raise<EOutOfMemory>(std::string(text::kOutOfMemory));
  auto* titleBytes = static_cast<char*>(titleBuffer.get());
  auto* nameBytes = static_cast<char*>(nameBuffer.get());

  const int titleLength = Sys().GetWindowTextA(window, titleBytes, NameBufferSize);
  const std::uint32_t processId = Sys().GetWindowThreadProcessId(window);
  std::string imageName;
  if (processId != 0) {
    Process process(Sys().OpenProcess(kQueryAccess, false, processId));
    if (process) imageName = ImageNameOf(process.get(), nameBytes);
  }
  const std::string title =
      titleLength > 0 ? TextOf(titleBytes, static_cast<std::uint32_t>(titleLength)) : "";

  const WindowRole role = ClassifyWindow(title, imageName);
  if (role == WindowRole::kOther) return true;
  AddLogLine(text::kLogEditorWindow, title);
  if (role == WindowRole::kMainWindow) {
    Sys().ShowWindow(window, win::kSwShowNormal);
    Sys().SetForegroundWindow(window);
    AddLogLine(text::kLogMainWindow, title);
  }
  S.GvimWindowFound = true;
  return true;
}

void ScanWindows() {
  S.scanError = nullptr;
  Sys().EnumWindows(ScanAtEdge, 0);
  if (S.scanError) std::rethrow_exception(std::exchange(S.scanError, nullptr));
}

}  // namespace lumbra
