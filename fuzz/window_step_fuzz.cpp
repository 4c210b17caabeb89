// One window of the scan: its title and its process's image name are other
// programs' bytes, and the system's answers about them may be anything.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "activate/window_scan.h"
#include "common/run_state.h"
#include "fuzz/fuzz_target.h"

namespace lumbra::fuzz {
namespace {

// Builds one fake window from the fuzz bytes, runs ScanGvimWindow on it once, and compares the
// outcome with an independent model of the scan's rules. The fake platform answers each query from
// its fields, checks the arguments it is given, and records resources taken and calls made to the
// window. FuzzOne fills those fields before the scan, releases the reader afterwards so that leaks
// show, then works out from the same fields which role the window should have had. The window's
// role decides the expected effects, context and log lines.
constexpr WindowHandle kWindow{0x100};
constexpr ProcessHandle kProcess{0x200};
constexpr ModuleHandle kPsapi{0x300};
constexpr ModuleHandle kKernel{0x400};
constexpr std::uintptr_t kBaseNameQuery = 0x500;
constexpr std::uintptr_t kImagePathQuery = 0x600;

// Cuts the text to leave room for the terminating NUL and returns the bytes copied, not the text's
// full length: 2500 bytes into a buffer of 2000 give 1999. A NUL inside the text is copied and
// counted too, so the reader has to stop at it by itself.
std::uint32_t CopyOut(const std::string& text, std::span<char> buffer) {
  Check(!buffer.empty(), "a buffer has room");
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::uint32_t>(n);
}

// Serves a single window and a single process. The fields down to the class name are the scenario,
// set before the scan; the counters, the set of blocks and the effects are what the scan leaves
// behind for FuzzOne to check.
class WindowPlatform : public FuzzPlatform {
 public:
  std::string title;
  std::uint32_t processId = 0;
  bool opens = true;
  bool psapi = true;
  std::string baseName;   // empty: the query fails
  std::string imagePath;  // empty: the query fails
  bool iconic = false;
  bool visible = false;
  bool answers = true;
  std::string className;  // empty: the query fails
  int classQueries = 0;

  std::set<char*> blocks;
  int handlesOpen = 0;
  // Calls that act on the window, in the order made, so that a wait before the show would be
  // noticed.
  std::vector<std::string> effects;

  char* HeapAlloc(std::size_t size) override {
    char* block = static_cast<char*>(std::malloc(size));
    blocks.insert(block);
    return block;
  }
  void HeapFree(char* block) override {
    // Erasing gives 0 for a block freed before or never handed out, so either one fails here
    // before it reaches free.
    Check(blocks.erase(block) == 1, "a heap block is freed once");
    std::free(block);
  }
  int GetWindowTextA(WindowHandle window, std::span<char> buffer) override {
    Check(window == kWindow, "the title is read of the window met");
    return static_cast<int>(CopyOut(title, buffer));
  }
  std::uint32_t GetWindowThreadProcessId(WindowHandle) override { return processId; }
  ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t id) override {
    // A process id of 0 must be turned away by the caller; it fails here even though it equals the
    // scenario's id.
    Check(access == 0x0410 && !inherit && id == processId && id != 0, "the process is opened");
    if (!opens) return win::kNoProcess;
    ++handlesOpen;
    return kProcess;
  }
  using FuzzPlatform::CloseHandle;
  void CloseHandle(ProcessHandle handle) override {
    // The count is compared before it is lowered: the first close finds 1, a second one would find
    // 0 and fail.
    Check(handle == kProcess && handlesOpen-- == 1, "the process handle is closed once");
  }
  std::uint32_t GetSystemDirectoryA(std::span<char> folder) override {
    return CopyOut("C:\\windows\\system32", folder);
  }
  int librariesLoaded = 0;
  ModuleHandle LoadLibraryA(const std::string&) override {
    if (!psapi) return win::kNoModule;
    ++librariesLoaded;
    return kPsapi;
  }
  void FreeLibrary(ModuleHandle module) override {
    Check(module == kPsapi && librariesLoaded-- == 1, "PSAPI is freed once");
  }
  ModuleHandle GetModuleHandleA(const std::string&) override { return kKernel; }
  std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                   std::span<char> buffer) override {
    Check(entry.address == kBaseNameQuery && process == kProcess,
          "the name is asked of the open process");
    // An empty name returns 0 with the buffer untouched, which sends the scan on to the full image
    // path.
    return baseName.empty() ? 0 : CopyOut(baseName, buffer);
  }
  std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                           ProcessHandle process, std::span<char> buffer) override {
    Check(entry.address == kImagePathQuery && process == kProcess,
          "the path is asked of the open process");
    return imagePath.empty() ? 0 : CopyOut(imagePath, buffer);
  }
  int GetClassNameA(WindowHandle window, std::span<char> buffer) override {
    Check(window == kWindow, "the class is read of the window met");
    ++classQueries;
    // An empty class name gives length 0, which the scan reads as no class, so the window stays a
    // main window.
    return static_cast<int>(CopyOut(className, buffer));
  }
  bool IsIconic(WindowHandle window) override {
    Check(window == kWindow, "the state is read of the window met");
    return iconic;
  }
  bool IsWindowVisible(WindowHandle window) override {
    Check(window == kWindow, "the state is read of the window met");
    return visible;
  }
  void ShowWindowAsync(WindowHandle window, int show) override {
    Check(window == kWindow, "the window met is shown");
    // Restored when minimised, shown normally but not activated when hidden,
    // else left as it is.
    Check(show == (iconic ? 9 : visible ? 5 : 4), "the show fits the window's state");
    effects.push_back("show");
  }
  SentMessage SendMessageTimeoutA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam, std::uint32_t flags,
                                  std::uint32_t milliseconds) override {
    Check(window == kWindow && message == 0 && wParam == 0 && lParam == 0 && flags == 2 &&
              milliseconds == 500,
          "the window met is awaited, within the bound, unless it is deemed hung");
    effects.push_back("await");
    return {answers, 0};
  }

 protected:
  std::uintptr_t GetProcAddressOf(ModuleHandle module, const char*) override {
    // The address depends on the module alone, so the address checks in the two name queries also
    // show that each was looked up in its own module.
    return module == kPsapi ? kBaseNameQuery : kImagePathQuery;
  }
};

// What a buffer of 2000 bytes gives back of a text: at most 1999 bytes, and
// nothing from a NUL on.
std::string AsBufferGives(const std::string& text) {
  const std::string cut = text.substr(0, 1999);
  return cut.substr(0, cut.find('\0'));
}

std::string AfterLastBackslash(const std::string& path) {
  std::size_t start = 0;
  // Going by character starts keeps a double-byte character whose second byte is 0x5C from being
  // taken for a separator. Without any backslash the whole path is returned.
  for (const std::size_t at : CharacterStarts(path)) {
    if (path[at] == '\\') start = at + 1;
  }
  return path.substr(start);
}

}  // namespace

void FuzzOne(std::span<const std::uint8_t> bytes) {
  auto& system = Install<WindowPlatform>();

  FuzzedDataProvider input(bytes.data(), bytes.size());
  // Seven values in eight give a process, so most inputs get past this point; the same odds hold
  // for opening it and for loading PSAPI.
  system.processId = input.ConsumeIntegralInRange<int>(0, 7) != 0 ? 4242 : 0;
  system.opens = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  system.psapi = input.ConsumeIntegralInRange<int>(0, 7) != 0;
  system.iconic = input.ConsumeBool();
  system.visible = input.ConsumeBool();
  // A main window was raised before this one, nearer the top.
  const bool behind = input.ConsumeBool();
  system.answers = input.ConsumeBool();
  system.className = input.ConsumeBool() ? "VIM_MESSAGES" : input.ConsumeRandomLengthString(20);
  const bool named = input.ConsumeBool();
  const std::string name = named ? "gvim.exe" : input.ConsumeRandomLengthString(40);
  // Only one of the two queries is ever given a name. With the base name set but PSAPI not
  // loading, no image name can be found at all.
  if (input.ConsumeBool()) {
    system.baseName = name;
  } else {
    // The random folder may end in a lead byte, which makes the added backslash its second byte;
    // then "gvim.exe" is no longer a name of its own, and the model must agree.
    system.imagePath = input.ConsumeRandomLengthString(40) + "\\" + name;
  }
  // Taken last because it uses up whatever is left, so a title can be longer than the buffer.
  system.title = input.ConsumeRemainingBytesAsString();

  // The run state is global and would carry log lines over from the previous input. The log must
  // exist, since it is dereferenced at the end.
  TheRun = RunState{};
  TheRun.DebugEnabled = true;
  TheRun.DebugLog.emplace();
  // Differs from the window scanned, so any call made on it during the step fails the platform's
  // window checks.
  constexpr WindowHandle kAbove{0x101};
  ScanContext context;
  if (behind) context.raised.push_back(kAbove);
  const bool goOn = ScanGvimWindow(kWindow, context);
  Check(system.handlesOpen == 0, "no process handle is left open");
  // The buffers and PSAPI belong to the reader, which outlives a single window; the checks for
  // leaks hold only after this reset. The process handle, by contrast, had to be closed within the
  // step.
  context.reader = {};  // as the scan's end releases it

  Check(goOn, "the scan always goes on");
  Check(system.blocks.empty(), "both buffers are freed with the scan");
  Check(system.librariesLoaded == 0, "PSAPI is freed with the scan");

  const std::string title = AsBufferGives(system.title);
  std::string imageName;
  if (system.processId != 0 && system.opens) {
    // The path is asked for only when the name query gave nothing.
    imageName = system.psapi && !system.baseName.empty()
                    ? AsBufferGives(system.baseName)
                    : AfterLastBackslash(AsBufferGives(system.imagePath));
  }
  // The comparison is exact, case included. A title that begins with a NUL counts as empty.
  const bool editor = !title.empty() && imageName == "gvim.exe";
  const bool mainByTitle =
      editor && title.find('-') != std::string::npos && title.find("GVIM") != std::string::npos;
  Check(system.classQueries == (mainByTitle ? 1 : 0),
        "the class is read once, only of a window that its title makes a main window");
  // The server window's class takes away only the main role: the window still counts as a running
  // editor and gets the first log line.
  const bool main = mainByTitle && AsBufferGives(system.className) != "VIM_MESSAGES";

  Check(context.GvimWindowFound == editor,
        "a titled window of gvim.exe counts as a running editor");
  // A restore behind the first main window is awaited; the raise comes
  // after the enumeration.
  const bool awaited = main && system.iconic && behind;
  // Main, minimised and behind another gives "show" then "await"; a minimised window that is the
  // first main one gives "show" alone.
  const std::vector<std::string> shown =
      awaited ? std::vector<std::string>{"show", "await"} : std::vector<std::string>{"show"};
  Check(system.effects == (main ? shown : std::vector<std::string>{}),
        "only a main window is shown, and none raised in its step");
  std::vector<WindowHandle> raised;
  if (behind) raised.push_back(kAbove);
  if (main) raised.push_back(kWindow);
  Check(context.raised == raised, "each main window is kept for the raise, in the order met");
  Check(context.restored == awaited, "a restore behind the first main window asks for a restack");
  // An editor's silence can be known only where a wait took place, so without one the flag stays
  // false whatever the scenario says.
  Check(context.unanswered == (awaited && !system.answers),
        "an editor that does not answer ends the waits");
  std::vector<std::string> lines;
  if (editor) lines.push_back("---gvim\x91S\x95\x94:" + title);
  if (main) lines.push_back("\x83t\x83\x42\x83\x8B\x83^\x8C\xE3:" + title);
  Check(*TheRun.DebugLog == lines,
        "the log names each editor window, and each main window after it");
}

}  // namespace lumbra::fuzz
