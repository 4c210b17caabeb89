// The platform interface on Windows: each system call forwards to the call
// of its name and translates values, nothing more; the launcher's own
// operations (the process list, the answer window, the error offered to a
// debugger) are made here of the calls they need. This is the one file of
// the launcher that sees the system's headers.
#include "platform/win32_platform.h"

#include <windows.h>
// After windows.h, which they need. PSAPI's own names, as PSAPI.dll exports
// them (later versions rename them to kernel32's K32 entries).
#define PSAPI_VERSION 1
#include <commdlg.h>
#include <psapi.h>
#include <winternl.h>

#include <utility>
#include <vector>

namespace lumbra {

// The interface's constants are the system's, group by group.
static_assert(win::kErrorSuccess == ERROR_SUCCESS);
static_assert(win::kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              win::kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              win::kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(win::kExceptionContinueSearch == EXCEPTION_CONTINUE_SEARCH);
static_assert(win::kProcessQueryInformation == PROCESS_QUERY_INFORMATION);
static_assert(win::kProcessVmRead == PROCESS_VM_READ);
static_assert(win::kProcessQueryLimitedInformation == PROCESS_QUERY_LIMITED_INFORMATION &&
              win::kSynchronize == SYNCHRONIZE);
static_assert(win::kWaitObject0 == WAIT_OBJECT_0 && win::kWaitAbandoned == WAIT_ABANDONED &&
              win::kWaitTimeout == WAIT_TIMEOUT);
static_assert(win::kSwShowNormal == SW_SHOWNORMAL && win::kSwShowNoActivate == SW_SHOWNOACTIVATE &&
              win::kSwShow == SW_SHOW && win::kSwRestore == SW_RESTORE);
static_assert(win::kSwpNoSize == SWP_NOSIZE && win::kSwpNoMove == SWP_NOMOVE &&
              win::kSwpNoActivate == SWP_NOACTIVATE &&
              win::kSwpAsyncWindowPos == SWP_ASYNCWINDOWPOS);
static_assert(win::kWmNull == WM_NULL && win::kSmtoAbortIfHung == SMTO_ABORTIFHUNG);
static_assert(win::kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(win::kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(win::kFileAttributeHidden == FILE_ATTRIBUTE_HIDDEN &&
              win::kFileAttributeSystem == FILE_ATTRIBUTE_SYSTEM &&
              win::kFileAttributeArchive == FILE_ATTRIBUTE_ARCHIVE &&
              win::kFileAttributeNotContentIndexed == FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
static_assert(win::kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES);
static_assert(win::kMoveFileReplaceExisting == MOVEFILE_REPLACE_EXISTING &&
              win::kMoveFileWriteThrough == MOVEFILE_WRITE_THROUGH);
static_assert(win::kOwnerSecurityInformation == OWNER_SECURITY_INFORMATION &&
              win::kGroupSecurityInformation == GROUP_SECURITY_INFORMATION &&
              win::kDaclSecurityInformation == DACL_SECURITY_INFORMATION);
static_assert(win::kGenericRead == GENERIC_READ && win::kGenericWrite == GENERIC_WRITE);
static_assert(win::kFileShareRead == FILE_SHARE_READ && win::kFileShareWrite == FILE_SHARE_WRITE &&
              win::kFileShareDelete == FILE_SHARE_DELETE);
static_assert(win::kCreateAlways == CREATE_ALWAYS && win::kOpenExisting == OPEN_EXISTING);
static_assert(win::kKeyRead == KEY_READ);
static_assert(win::kRegSz == REG_SZ && win::kRegExpandSz == REG_EXPAND_SZ);
// This is the highest of the SE_ERR codes (32). A value above it in the hInstApp that Execute
// hands back means the shell accepted the request, and a lower or equal one is an error code.
static_assert(win::kShellExecuteMaxError == SE_ERR_DLLNOTFOUND);
static_assert(win::kMbOk == MB_OK && win::kMbIconStop == MB_ICONSTOP &&
              win::kMbTaskModal == MB_TASKMODAL);
static_assert(win::kOfnHideReadOnly == OFN_HIDEREADONLY &&
              win::kOfnNoChangeDir == OFN_NOCHANGEDIR &&
              win::kOfnEnableSizing == OFN_ENABLESIZING && win::kOfnExplorer == OFN_EXPLORER);
static_assert(win::kMemCommit == MEM_COMMIT && win::kPageReadWrite == PAGE_READWRITE);
static_assert(win::kCpAcp == CP_ACP && win::kWcNoBestFitChars == WC_NO_BEST_FIT_CHARS);
static_assert(win::kCpUtf8 == CP_UTF8);
// The Wide and FromWide helpers below only reinterpret pointers, so text passes without
// conversion. That holds only while both character types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// The pseudo handle GetCurrentProcess gives, (HANDLE)-1, which the calls take as it is.
static_assert(static_cast<std::uintptr_t>(win::kCurrentProcess) == static_cast<std::uintptr_t>(-1));

namespace {

// NtQuerySystemInformation's answer to a buffer too small for the list
// (ntstatus.h, which windows.h does not go with).
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

// The system's value of one of the interface's handles, and back.
template <typename Native, typename Handle>
Native ToNative(Handle handle) {
  // The value passes through an integer of pointer width, so no bit is lost. INVALID_HANDLE_VALUE,
  // all ones, arrives on the other side as all ones and is not turned into null.
  return reinterpret_cast<Native>(static_cast<std::uintptr_t>(handle));
}
template <typename Handle, typename Native>
Handle FromNative(Native native) {
  return Handle(reinterpret_cast<std::uintptr_t>(native));
}
// This takes any of the interface's handle types (process, file, find, mutex, mapping), because
// the system uses HANDLE for them all.
HANDLE ToHandle(auto handle) { return ToNative<HANDLE>(handle); }
HWND ToWindow(WindowHandle window) { return ToNative<HWND>(window); }
HKEY ToKey(RegistryKey key) { return ToNative<HKEY>(key); }
HMODULE ToModule(ModuleHandle module) { return ToNative<HMODULE>(module); }

// UTF-16 texts as the wide calls take and give them.
const wchar_t* Wide(const std::u16string& text) {
  // c_str ends the text with a NUL, which the system calls rely on as they are given no length.
  // The pointer is good only until the string is changed or destroyed.
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
wchar_t* Wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }
// A span carries no closing NUL, so callers must pass its size to the system along with this
// pointer.
wchar_t* Wide(std::span<char16_t> text) { return reinterpret_cast<wchar_t*>(text.data()); }
std::u16string FromWide(const wchar_t* text) {
  // Copies up to the first NUL, so a buffer longer than its text loses its padding here. The
  // pointer must not be null.
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

std::uint64_t FromFileTime(const FILETIME& time) {
  // The high half is widened to 64 bits before the shift, which would otherwise overflow 32. A
  // high part of 1 and a low part of 2 give 4294967298, counted in units of 100 nanoseconds.
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// The code under which an error of the launcher is shown to the system.
constexpr DWORD kLauncherErrorCode = 0xE04C4D42;  // 'LMB' in an application code

// An entry point as the function it was looked up for, by that function's
// own declaration in the system's headers.
template <typename Declared, FixedName Name>
Declared* Function(Entry<Name> entry) {
  // The declared type brings the system's calling convention with it, which a 32-bit build needs
  // to keep the stack balanced. The address is not checked here, so an entry that was not found
  // must not be called.
  return reinterpret_cast<Declared*>(entry.address);
}

// EnumWindows' callback, bridging to the launcher's visitor.
struct EnumContext {
  // The visitor is called once for each window and returns false to end the enumeration early.
  WindowVisitor visit;
  std::intptr_t value;
};

BOOL CALLBACK EnumTrampoline(HWND window, LPARAM context) noexcept {
  const auto* c = reinterpret_cast<const EnumContext*>(context);
  // Since the function is noexcept, an exception thrown by the visitor ends the process and does
  // not unwind through the system's frames.
  return c->visit(WindowHandle(reinterpret_cast<std::uintptr_t>(window)), c->value) ? TRUE : FALSE;
}

// What came to an answer window, kept in the window itself (its user data):
// given to it as soon as it is made, ended with it, so that no answer
// outlives its window or reaches another.
using Answers = std::vector<CopyData>;

LRESULT CALLBACK KeepAnswers(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The answers an answer window keeps; none of any other window, whose user
// data, if any, is another's.
Answers* AnswersOf(HWND window) {
  // The window procedure serves as the mark of an answer window. The system refuses this query for
  // a window of another process and gives 0, which does not match either.
  if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(window, GWLP_WNDPROC)) != KeepAnswers) {
    return nullptr;
  }
  return reinterpret_cast<Answers*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The answer window's procedure. No exception may leave it: a message that
// cannot be kept is lost, and the launcher then takes the editor for one
// that did not answer.
LRESULT CALLBACK KeepAnswers(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // None before the window has its answers: no one can send to it yet.
  auto* answers = reinterpret_cast<Answers*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // This is the last message a window receives. The slot is cleared before the vector is deleted,
  // so a later lookup finds null and not freed memory. Deleting null does nothing, which covers a
  // window that never got its answers.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete answers;
  }
  // WM_NCDESTROY also continues to the default procedure after the clean-up above. So do the
  // creation messages, whose default results let CreateWindowExA succeed.
  if (message != WM_COPYDATA) return ::DefWindowProcA(window, message, wParam, lParam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (data && answers) {
    try {
      // Entries are added at the end, so TakeAnswers hands them over in the order they came.
      CopyData& kept = answers->emplace_back();
      kept.kind = data->dwData;
      // The sender's block is valid only while this message is being handled, so its bytes are
      // copied. A message without data keeps its kind and an empty text.
      if (data->lpData) kept.bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
    } catch (...) {
    }
  }
  // A nonzero result tells the sender that the message was processed; it arrives as the result of
  // the sender's SendMessageTimeoutA.
  return 1;
}

constexpr const char* kAnswerWindowClass = "Lumbra.Answers";

FoundEntry FromFindData(const WIN32_FIND_DATAW& data) {
  // cFileName is the bare name without its folder, so the caller has to join it to the folder that
  // was searched.
  return {FromWide(data.cFileName), data.dwFileAttributes, FromFileTime(data.ftLastWriteTime)};
}

// One ShellExecuteEx call, in either text form, asking for the process
// started.
template <typename Info, typename Text>
ShellStart Execute(BOOL(WINAPI* execute)(Info*), const Text* verb, const Text* file,
                   const Text* parameters, int show) {
  // Zeroing the structure leaves the owner window, the folder and the other unused members unset.
  // cbSize must then hold the exact size for the text form in use, or the call fails.
  Info info{};
  info.cbSize = sizeof info;
  // With this flag the system leaves the process handle open, and it becomes the caller's to close
  // through CloseHandle. It can be null even on success, for instance when a running program takes
  // over the document.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = show;
  const bool succeeded = execute(&info) != FALSE;
  // The structure's results are returned on failure too, so the caller can read the error code in
  // hInstApp.
  return {succeeded, reinterpret_cast<std::intptr_t>(info.hInstApp),
          FromNative<ProcessHandle>(info.hProcess)};
}

// The class has no data members, so one object can serve all callers. Inside its methods the
// leading :: matters: without it, GetLastError would find the method itself and call it without
// end. Handles returned by the opening and creating methods belong to the caller, who ends them
// with the closing method for that handle type.
class Win32Platform final : public Platform {
 public:
  // ---- This process: its executable, command line, last error, environment, heap. ----

  std::uint32_t GetModuleFileNameA(std::span<char> path) override {
    // The null module stands for the executable of this process. A result equal to the span's size
    // means that the path did not fit and was cut.
    return ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  }

  std::uint32_t GetModuleFileNameW(std::span<char16_t> path) override {
    return ::GetModuleFileNameW(nullptr, Wide(path), static_cast<DWORD>(path.size()));
  }

  std::uint32_t GetCurrentProcessId() override { return ::GetCurrentProcessId(); }

  std::string GetCommandLineA() override { return ::GetCommandLineA(); }

  std::u16string GetCommandLineW() override { return FromWide(::GetCommandLineW()); }

  // The value belongs to the calling thread, and later system calls may overwrite it. It has to be
  // read straight after the call that failed.
  std::uint32_t GetLastError() override { return ::GetLastError(); }

  std::uint32_t ExpandEnvironmentStringsA(const std::string& source,
                                          std::span<char> expanded) override {
    // An empty span becomes a null buffer of size 0, which turns the call into a question for the
    // size needed. The count returned includes the closing NUL.
    return ::ExpandEnvironmentStringsA(source.c_str(), expanded.empty() ? nullptr : expanded.data(),
                                       static_cast<DWORD>(expanded.size()));
  }

  char* HeapAlloc(std::size_t size) override {
    // The block is not zeroed, and the result is null when there is no memory. It must go back
    // through HeapFree, which uses the same process heap, and not through delete.
    return static_cast<char*>(::HeapAlloc(::GetProcessHeap(), 0, size));
  }

  void HeapFree(char* block) override { ::HeapFree(::GetProcessHeap(), 0, block); }

  // ---- An error that escapes the run: the debugger and the system's own handling. ----

  bool IsDebuggerPresent() override { return ::IsDebuggerPresent() != FALSE; }

  // Builds by hand the record an exception would have had and passes it to the system's
  // last-chance filter, without raising anything. The filter's answer goes back unchanged; under a
  // debugger it is EXCEPTION_CONTINUE_SEARCH, which asks for the error to be really raised.
  long FilterLauncherError(std::uintptr_t place) override {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = kLauncherErrorCode;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    // The address reported is the place the caller names, while the registers captured below are
    // those of this function. The two therefore describe different points of the run.
    record.ExceptionAddress = reinterpret_cast<void*>(place);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    ::RtlCaptureContext(&context);
    // Both structures live on this stack frame, which is enough because the filter uses them
    // before it returns.
    EXCEPTION_POINTERS pointers{&record, &context};
    return ::UnhandledExceptionFilter(&pointers);
  }

  void RaiseLauncherError(std::uintptr_t place) override {
    // RaiseException sets the exception's address itself, so the place travels as the only
    // argument of the exception. The flag forbids resuming after it.
    const ULONG_PTR argument = place;
    ::RaiseException(kLauncherErrorCode, EXCEPTION_NONCONTINUABLE, 1, &argument);
  }

  // ---- Libraries: the system folder, and libraries loaded at run time. ----

  std::uint32_t GetSystemDirectoryA(std::span<char> folder) override {
    // On success the count leaves out the closing NUL. If the span is too small, the count is the
    // size needed with the NUL, so a result not below the span's size means that nothing usable
    // was written.
    return ::GetSystemDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
  }

  ModuleHandle LoadLibraryA(const std::string& path) override {
    // Each successful load adds a reference to the library, to be given back with FreeLibrary.
    // Failure gives the null handle.
    return FromNative<ModuleHandle>(::LoadLibraryA(path.c_str()));
  }

  ModuleHandle GetModuleHandleA(const std::string& name) override {
    // Finds only a library already loaded and adds no reference, so this handle must not be passed
    // to FreeLibrary.
    return FromNative<ModuleHandle>(::GetModuleHandleA(name.c_str()));
  }

  void FreeLibrary(ModuleHandle module) override { ::FreeLibrary(ToModule(module)); }

 protected:
  std::uintptr_t GetProcAddressOf(ModuleHandle module, const char* name) override {
    // A name the library does not export gives 0, so a caller can use this to learn whether the
    // running system has the function.
    return reinterpret_cast<std::uintptr_t>(::GetProcAddress(ToModule(module), name));
  }

 public:
  // ---- Other processes: listed, opened, named, waited for. ----

  std::vector<RunningProcess> ListProcesses() override {
    // Fetches the whole list as one block, growing the buffer until it fits, then walks the block
    // entry by entry and copies out each id and name. An empty result means the query failed.
    std::vector<RunningProcess> entries;
    // The list is asked for again, in the room the system says it needs and
    // some more, while processes start between the two calls.
    std::vector<ULONG_PTR> list(64 * 1024 / sizeof(ULONG_PTR));
    for (;;) {
      ULONG needed = 0;
      const ULONG room = static_cast<ULONG>(list.size() * sizeof(ULONG_PTR));
      const NTSTATUS status =
          ::NtQuerySystemInformation(SystemProcessInformation, list.data(), room, &needed);
      // Asking again only when more room is needed makes the buffer grow on each turn. A mismatch
      // that names no larger size drops to the failure test below and does not loop forever.
      if (status == kStatusInfoLengthMismatch && needed > room) {
        // With 65536 bytes of room and 70000 needed, the new size is 86384 bytes, or 10798
        // elements of 8 bytes in a 64-bit build.
        list.resize((needed + 16 * 1024) / sizeof(ULONG_PTR));
        continue;
      }
      // Failure codes have the top bit set and are negative as an NTSTATUS. Nothing has been added
      // to the entries yet, so the result is empty.
      if (status < 0) return entries;
      break;
    }
    const char* at = reinterpret_cast<const char*>(list.data());
    for (;;) {
      // Entries vary in length, because each is followed by data on the process's threads. They
      // can be reached only through the offsets, not by indexing an array.
      const auto& process = *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
      RunningProcess& entry = entries.emplace_back();
      // The system declares the id as a HANDLE although it is a plain number, hence the two casts.
      entry.processId =
          static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(process.UniqueProcessId));
      // The idle process has no name and a null buffer; its entry stays in the list with an empty
      // name.
      if (process.ImageName.Buffer) {
        // Length counts bytes and not characters: "cmd.exe" has a Length of 14, which gives 7
        // characters. The name is copied because it points into the list, which is freed on
        // return.
        entry.exeFile.assign(reinterpret_cast<const char16_t*>(process.ImageName.Buffer),
                             process.ImageName.Length / sizeof(WCHAR));
      }
      // An offset of 0 marks the last entry, so the test comes after that entry has been added.
      // The offset is counted from the current entry, not from the start of the list.
      if (process.NextEntryOffset == 0) break;
      at += process.NextEntryOffset;
    }
    return entries;
  }

  ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override {
    // Failure gives the null handle, with the reason in GetLastError. The access asked for decides
    // which of the methods below will work on the handle.
    return FromNative<ProcessHandle>(::OpenProcess(access, inherit ? TRUE : FALSE, processId));
  }

  std::uint32_t GetModuleBaseNameA(GetModuleBaseNameEntry entry, ProcessHandle process,
                                   std::span<char> name) override {
    // The null module selects the process's main executable. The process must have been opened
    // with the rights to query it and to read its memory; 0 means failure.
    return Function<decltype(::GetModuleBaseNameA)>(entry)(ToHandle(process), nullptr, name.data(),
                                                           static_cast<DWORD>(name.size()));
  }

  std::uint32_t QueryFullProcessImageNameA(QueryFullProcessImageNameEntry entry,
                                           ProcessHandle process, std::span<char> path) override {
    // The length goes in as the room available and comes back as the characters written, without
    // the NUL. Failure is reported as 0, whatever the system left in it.
    DWORD length = static_cast<DWORD>(path.size());
    if (!Function<decltype(::QueryFullProcessImageNameA)>(entry)(ToHandle(process), 0, path.data(),
                                                                 &length)) {
      return 0;
    }
    return length;
  }

  std::optional<std::u16string> QueryFullProcessImageNameW(QueryFullProcessImageNameWEntry entry,
                                                           ProcessHandle process) override {
    // The longest path the system names a file by.
    std::u16string path(32768, u'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!Function<decltype(::QueryFullProcessImageNameW)>(entry)(ToHandle(process), 0, Wide(path),
                                                                 &length)) {
      return std::nullopt;
    }
    // Cuts the buffer down to the text, so that no padding NULs remain in the returned string.
    path.resize(length);
    return path;
  }

  std::optional<std::uint64_t> GetProcessTimes(ProcessHandle process) override {
    FILETIME created, ended, kernel, user;
    // The system wants a place for all four times, though only the creation time is used. Process
    // ids are reused, so an id together with this time tells one process from a later one with the
    // same id.
    if (!::GetProcessTimes(ToHandle(process), &created, &ended, &kernel, &user)) {
      return std::nullopt;
    }
    return FromFileTime(created);
  }

  std::uint32_t GetProcessId(ProcessHandle process) override {
    return ::GetProcessId(ToHandle(process));
  }

  std::uint32_t WaitForInputIdle(ProcessHandle process, std::uint32_t milliseconds) override {
    // Returns 0 once the process waits for input. A process without a message queue, such as a
    // console program, gives WAIT_FAILED at once.
    return ::WaitForInputIdle(ToHandle(process), milliseconds);
  }

  std::uint32_t WaitForSingleObject(ProcessHandle process, std::uint32_t milliseconds) override {
    // The handle must have been opened with SYNCHRONIZE access, or the wait fails immediately.
    return ::WaitForSingleObject(ToHandle(process), milliseconds);
  }

  std::optional<std::uint32_t> GetExitCodeProcess(ProcessHandle process) override {
    DWORD code = 0;
    // No value means that the query failed, not that the process still runs. A running process
    // succeeds with the code STILL_ACTIVE (259), so a wait is the surer test of its end.
    if (!::GetExitCodeProcess(ToHandle(process), &code)) return std::nullopt;
    return code;
  }

  void CloseHandle(ProcessHandle process) override { ::CloseHandle(ToHandle(process)); }

  // ---- Windows: the top-level windows, their text, state and place. ----

  bool EnumWindows(WindowVisitor visit, std::intptr_t value) override {
    // The context can stay on the stack, as EnumWindows makes all its callbacks before it returns.
    // The result is also false when the visitor stopped the enumeration, so false alone does not
    // prove an error.
    EnumContext context{visit, value};
    return ::EnumWindows(EnumTrampoline, reinterpret_cast<LPARAM>(&context)) != FALSE;
  }

  WindowHandle FindWindowExA(WindowHandle after, const char* className) override {
    // The null parent searches the top-level windows, and the null title matches any title.
    // Starting with no window and passing each result back as the next start visits all windows of
    // the class in turn.
    return FromNative<WindowHandle>(::FindWindowExA(nullptr, ToWindow(after), className, nullptr));
  }

  int GetWindowTextLengthA(WindowHandle window) override {
    // The length leaves out the closing NUL, so a buffer for GetWindowTextA needs one more byte.
    // It may exceed the true length when the text is converted between code pages.
    return ::GetWindowTextLengthA(ToWindow(window));
  }

  int GetWindowTextA(WindowHandle window, std::span<char> title) override {
    // A title longer than the span is cut to leave room for the closing NUL. A result of 0 means
    // an empty title or a failure.
    return ::GetWindowTextA(ToWindow(window), title.data(), static_cast<int>(title.size()));
  }

  int GetClassNameA(WindowHandle window, std::span<char> className) override {
    return ::GetClassNameA(ToWindow(window), className.data(), static_cast<int>(className.size()));
  }

  std::uint32_t GetWindowThreadProcessId(WindowHandle window) override {
    DWORD processId = 0;
    // The call's own result is a thread id, used here only to detect failure. A window that no
    // longer exists gives 0.
    if (::GetWindowThreadProcessId(ToWindow(window), &processId) == 0) return 0;
    return processId;
  }

  bool IsIconic(WindowHandle window) override { return ::IsIconic(ToWindow(window)) != FALSE; }

  bool IsWindowVisible(WindowHandle window) override {
    return ::IsWindowVisible(ToWindow(window)) != FALSE;
  }

  // Queues the request to the window's own thread and does not wait, so a hung program cannot hold
  // the launcher up.
  void ShowWindowAsync(WindowHandle window, int show) override {
    ::ShowWindowAsync(ToWindow(window), show);
  }

  void SetForegroundWindow(WindowHandle window) override {
    ::SetForegroundWindow(ToWindow(window));
  }

  // Position and size are passed as zeros, so the flags must include kSwpNoMove and kSwpNoSize.
  // Without them the window would move to the screen's corner and shrink; with them only its order
  // and state change.
  void SetWindowPos(WindowHandle window, WindowHandle insertAfter, std::uint32_t flags) override {
    ::SetWindowPos(ToWindow(window), ToWindow(insertAfter), 0, 0, 0, 0, flags);
  }

  SentMessage SendMessageTimeoutA(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam, std::uint32_t flags,
                                  std::uint32_t milliseconds) override {
    DWORD_PTR result = 0;
    const LRESULT taken = ::SendMessageTimeoutA(ToWindow(window), message, wParam, lParam, flags,
                                                milliseconds, &result);
    // The two values answer different questions: whether the window handled the message in time,
    // and what it replied. A reply of 0 is valid, so the second cannot stand for the first. It
    // means nothing when the first is false.
    return {taken != 0, static_cast<std::intptr_t>(result)};
  }

  // ---- Window messages: WM_COPYDATA between the run and an editor's server. ----

  WindowHandle CreateAnswerWindow() override {
    // Registers the class, makes a message-only window and hands it an empty list of answers.
    // Messages sent from other threads are delivered only while the creating thread retrieves
    // messages or waits in a call that lets them in, such as SendMessageTimeoutA without
    // SMTO_BLOCK.
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = KeepAnswers;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kAnswerWindowClass;
    // A second registration in the same process fails harmlessly.
    ::RegisterClassA(&windowClass);
    auto* answers = new Answers;
    // HWND_MESSAGE makes a window that is never shown, is not enumerated and receives no
    // broadcasts. It is reached only by those who are given its handle.
    const HWND window = ::CreateWindowExA(0, kAnswerWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, windowClass.hInstance, nullptr);
    // The window has not been given the list yet, so KeepAnswers cannot have deleted it, even if
    // creation failed midway and WM_NCDESTROY was sent. It is freed here, exactly once.
    if (!window) {
      delete answers;
      return win::kNoWindow;
    }
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(answers));
    return FromNative<WindowHandle>(window);
  }

  // Must be called on the thread that created the window. For an answer window this also frees the
  // answers not yet taken, so TakeAnswers has to come first.
  void DestroyWindow(WindowHandle window) override { ::DestroyWindow(ToWindow(window)); }

  SentMessage SendCopyData(WindowHandle window, WindowHandle from, const CopyData& data,
                           std::uint32_t flags, std::uint32_t milliseconds) override {
    // The structure and the bytes it points to are only borrowed for the send. This is why
    // WM_COPYDATA has to be sent and cannot be posted; for a receiver in another process the
    // system copies the data across.
    COPYDATASTRUCT copy{};
    copy.dwData = data.kind;
    copy.cbData = static_cast<DWORD>(data.bytes.size());
    copy.lpData = const_cast<char*>(data.bytes.data());
    // The sender's window travels as wParam, which tells the receiver where to send its answer.
    return SendMessageTimeoutA(window, WM_COPYDATA,
                               reinterpret_cast<std::uintptr_t>(ToWindow(from)),
                               reinterpret_cast<std::intptr_t>(&copy), flags, milliseconds);
  }

  std::vector<CopyData> TakeAnswers(WindowHandle window) override {
    Answers taken;
    // The swap leaves the window an empty list, so each answer is handed out once and a second
    // call gives only what came since. A window that is not an answer window gives an empty
    // result.
    if (Answers* answers = AnswersOf(ToWindow(window))) taken.swap(*answers);
    return taken;
  }

  // ---- Files by name: full paths, attributes, security, moves, deletes, searches. ----

  std::optional<std::u16string> GetFullPathNameW(const std::u16string& path) override {
    // Asked without a buffer, the call gives the size with the closing NUL; the second call gives
    // the length without it. For C:\a these are 5 and 4.
    const DWORD needed = ::GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::u16string full(needed, u'\0');
    const DWORD length = ::GetFullPathNameW(Wide(path), needed, Wide(full), nullptr);
    // A relative path can need more room the second time if the current folder changed between the
    // calls. The length is then not below the buffer's size, and the result is refused.
    if (length == 0 || length >= needed) return std::nullopt;
    return full.substr(0, length);
  }

  std::uint32_t GetFileAttributesW(const std::u16string& path) override {
    // Failure, including a missing file, gives kInvalidFileAttributes, and GetLastError tells the
    // cases apart. Test for it before testing bits, since all of its bits are set.
    return ::GetFileAttributesW(Wide(path));
  }

  std::optional<std::string> GetFileSecurityW(const std::u16string& path,
                                              std::uint32_t information) override {
    // The first call is expected to fail for lack of room and only fills in the size. If that
    // stays 0, the security could not be read at all.
    DWORD needed = 0;
    ::GetFileSecurityW(Wide(path), information, nullptr, 0, &needed);
    if (needed == 0) return std::nullopt;
    // The string serves as a plain byte buffer for a binary descriptor. It contains NUL bytes, so
    // its size must be used and not its text length.
    std::string descriptor(needed, '\0');
    if (!::GetFileSecurityW(Wide(path), information, descriptor.data(), needed, &needed)) {
      return std::nullopt;
    }
    return descriptor;
  }

  bool MoveFileExW(const std::u16string& from, const std::u16string& to,
                   std::uint32_t flags) override {
    return ::MoveFileExW(Wide(from), Wide(to), flags) != FALSE;
  }

  bool DeleteFileW(const std::u16string& path) override {
    return ::DeleteFileW(Wide(path)) != FALSE;
  }

  FoundFile FindFirstFileA(const std::string& path) override {
    WIN32_FIND_DATAA data;
    const HANDLE search = ::FindFirstFileA(path.c_str(), &data);
    // A failed search gives INVALID_HANDLE_VALUE, not null, and is turned into an empty result
    // here. A successful one leaves the search open until FindClose.
    if (search == INVALID_HANDLE_VALUE) return {};
    return {FromNative<FindHandle>(search), data.dwFileAttributes};
  }

  FoundFileW FindFirstFileW(const std::u16string& pattern) override {
    WIN32_FIND_DATAW data;
    const HANDLE search = ::FindFirstFileW(Wide(pattern), &data);
    if (search == INVALID_HANDLE_VALUE) return {};
    // The first match comes with the handle, and FindNextFileW continues after it. A caller that
    // loops only over FindNextFileW would miss this entry.
    return {FromNative<FindHandle>(search), FromFindData(data)};
  }

  std::optional<FoundEntry> FindNextFileW(FindHandle search) override {
    WIN32_FIND_DATAW data;
    // No value means either the end of the matches or an error; GetLastError gives
    // ERROR_NO_MORE_FILES for the former.
    if (!::FindNextFileW(ToHandle(search), &data)) return std::nullopt;
    return FromFindData(data);
  }

  // Search handles have their own closing call and must not go to CloseHandle.
  void FindClose(FindHandle search) override { ::FindClose(ToHandle(search)); }

  // ---- Open files: opened by their UTF-16 names, read, written, cut. ----

  FileHandle CreateFileW(const std::u16string& path, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t attributes) override {
    // Failure gives INVALID_HANDLE_VALUE, all ones, which passes through unchanged. Callers must
    // not test for a null handle here.
    return FromNative<FileHandle>(
        ::CreateFileW(Wide(path), access, share, nullptr, disposition, attributes, nullptr));
  }

  Transfer ReadFile(FileHandle file, std::span<char> data) override {
    DWORD count = 0;
    const BOOL ok =
        ::ReadFile(ToHandle(file), data.data(), static_cast<DWORD>(data.size()), &count, nullptr);
    // Success with a count of 0 is how the end of a file shows itself. The count may also be lower
    // than asked, so reading a whole file takes a loop.
    return {ok != FALSE, count};
  }

  Transfer WriteFile(FileHandle file, std::span<const char> data) override {
    DWORD count = 0;
    const BOOL ok =
        ::WriteFile(ToHandle(file), data.data(), static_cast<DWORD>(data.size()), &count, nullptr);
    return {ok != FALSE, count};
  }

  // The file ends at the current position, which the preceding reads and writes have moved.
  bool SetEndOfFile(FileHandle file) override { return ::SetEndOfFile(ToHandle(file)) != FALSE; }

  bool FlushFileBuffers(FileHandle file) override {
    return ::FlushFileBuffers(ToHandle(file)) != FALSE;
  }

  std::optional<FileInformation> GetFileInformationByHandle(FileHandle file) override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(ToHandle(file), &information)) return std::nullopt;
    // The volume's serial number and the file index together identify a file, so two names that
    // lead to the same pair are the same file. The index is joined from two halves: 1 and 5 give
    // 4294967301.
    return FileInformation{
        information.dwFileAttributes, information.nNumberOfLinks, information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
  }

  std::optional<std::u16string> GetFinalPathNameByHandleW(GetFinalPathNameByHandleEntry entry,
                                                          FileHandle file) override {
    const auto query = Function<decltype(::GetFinalPathNameByHandleW)>(entry);
    std::u16string path(MAX_PATH, u'\0');
    // A buffer too small gives the size it needs, its NUL included.
    for (;;) {
      const DWORD length = query(ToHandle(file), Wide(path), static_cast<DWORD>(path.size()),
                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0) return std::nullopt;
      if (length < path.size()) return path.substr(0, length);
      path = std::u16string(length, u'\0');
    }
  }

  void CloseHandle(FileHandle file) override { ::CloseHandle(ToHandle(file)); }

  // ---- Registry: read only. ----

  OpenedKey RegOpenKeyExA(RegistryKey root, const std::string& subKey,
                          std::uint32_t access) override {
    // Stays null if the key cannot be opened. The error comes back as the result itself, as
    // registry calls do not report through GetLastError.
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExA(ToKey(root), subKey.c_str(), 0, access, &opened);
    return {result, FromNative<RegistryKey>(opened)};
  }

  QueriedValue RegQueryValueExA(RegistryKey key, const std::string& name,
                                std::span<char> data) override {
    DWORD type = 0;
    // Counts bytes in both directions: the room going in, the value's size coming out. An empty
    // span asks for type and size alone. If the span is too small, the result is ERROR_MORE_DATA
    // and the size is what is needed.
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result =
        ::RegQueryValueExA(ToKey(key), name.c_str(), nullptr, &type,
                           data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
    return {result, type, size};
  }

  void RegCloseKey(RegistryKey key) override { ::RegCloseKey(ToKey(key)); }

  // ---- Shell and dialogs: programs started, the message box, the open-file dialog. ----

  ShellStart ShellExecuteExA(const std::string& verb, const std::string& file,
                             const std::optional<std::string>& parameters, int show) override {
    return Execute(::ShellExecuteExA, verb.c_str(), file.c_str(),
                   parameters ? parameters->c_str() : nullptr, show);
  }

  ShellStart ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                             const std::optional<std::u16string>& parameters, int show) override {
    // No parameters become a null pointer, which is kept distinct from a text that is present but
    // empty.
    return Execute(::ShellExecuteExW, Wide(verb), Wide(file),
                   parameters ? Wide(*parameters) : nullptr, show);
  }

  int MessageBoxW(const std::u16string& text, const std::u16string& caption,
                  unsigned type) override {
    return ::MessageBoxW(nullptr, Wide(text), Wide(caption), type);
  }

  std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                 const OpenFileName& settings) override {
    // The dialog reads its suggested name from this buffer and writes the chosen path over it, so
    // the copy is widened to the full room promised in nMaxFile.
    std::u16string file = settings.file;
    file.resize(settings.maxFile, u'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = nullptr;
    dialog.lpstrFilter = Wide(settings.filter);  // c_str adds the closing NUL
    dialog.nFilterIndex = settings.filterIndex;
    dialog.lpstrFile = Wide(file);
    dialog.nMaxFile = settings.maxFile;
    dialog.lpstrInitialDir = settings.initialDir ? Wide(*settings.initialDir) : nullptr;
    dialog.lpstrTitle = Wide(settings.title);
    dialog.Flags = settings.flags;
    // False covers both a cancelled dialog and a failed one. CommDlgExtendedError, asked straight
    // afterwards, gives 0 for a cancel.
    if (!Function<decltype(::GetOpenFileNameW)>(entry)(&dialog)) return std::nullopt;
    return FromWide(Wide(file));
  }

  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry entry) override {
    return Function<decltype(::CommDlgExtendedError)>(entry)();
  }

  // ---- The mutex that serialises runs. ----

  MutexHandle CreateMutexA(const std::string& name) override {
    // The mutex is created without being owned, and an existing one of that name is simply opened.
    // In both cases the caller owns it only after WaitForSingleObject succeeds.
    return FromNative<MutexHandle>(::CreateMutexA(nullptr, FALSE, name.c_str()));
  }

  std::uint32_t WaitForSingleObject(MutexHandle mutex, std::uint32_t milliseconds) override {
    // kWaitAbandoned also grants ownership: the earlier owner ended without releasing the mutex.
    // It has to be released as after kWaitObject0.
    return ::WaitForSingleObject(ToHandle(mutex), milliseconds);
  }

  // Only the thread that owns the mutex can release it, and this must come before the handle is
  // closed.
  void ReleaseMutex(MutexHandle mutex) override { ::ReleaseMutex(ToHandle(mutex)); }

  void CloseHandle(MutexHandle mutex) override { ::CloseHandle(ToHandle(mutex)); }

  // ---- Shared memory: named, for the runs of one launcher to meet in. ----

  MappingHandle CreateFileMappingA(const std::string& name, std::uint32_t size) override {
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file and not by a file on disk.
    // New memory starts as zeros; if the name exists already, that mapping is opened with its own
    // size and the size given here is ignored.
    return FromNative<MappingHandle>(
        ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str()));
  }

  char* MapViewOfFile(MappingHandle mapping, std::uint32_t size) override {
    // FILE_MAP_WRITE allows reading as well. The result is null on failure, for instance when an
    // existing mapping is smaller than the size asked for.
    return static_cast<char*>(::MapViewOfFile(ToHandle(mapping), FILE_MAP_WRITE, 0, 0, size));
  }

  std::optional<MemoryRegion> VirtualQuery(const char* address) override {
    MEMORY_BASIC_INFORMATION pages;
    if (::VirtualQuery(address, &pages, sizeof pages) == 0) return std::nullopt;
    // The region starts at the page holding the address and spans the following pages of like
    // state and protection. Its size is thus a multiple of the page size, not the exact size asked
    // for at creation.
    return MemoryRegion{static_cast<const char*>(pages.BaseAddress), pages.RegionSize, pages.State,
                        pages.Protect};
  }

  // Takes the address MapViewOfFile returned. A view keeps the shared memory alive even after the
  // mapping's handle is closed, so both have to be ended.
  void UnmapViewOfFile(char* view) override { ::UnmapViewOfFile(view); }

  void CloseHandle(MappingHandle mapping) override { ::CloseHandle(ToHandle(mapping)); }

  // ---- Time: the system's millisecond count since it started, and a pause. ----

  std::uint32_t GetTickCount() override { return ::GetTickCount(); }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  // ---- Code pages: the ANSI code page's lead bytes, and conversions. ----

  bool IsDBCSLeadByte(unsigned char byte) override { return ::IsDBCSLeadByte(byte) != FALSE; }

  std::optional<std::u16string> MultiByteToWideChar(std::uint32_t codePage,
                                                    std::string_view text) override {
    // The system treats a length of 0 as an error, so empty text is answered here and not mistaken
    // for a failed conversion.
    if (text.empty()) return std::u16string();
    const int size = static_cast<int>(text.size());
    // The first call only measures. As the length is given, no NUL is needed or counted: the UTF-8
    // bytes C3 A9 have size 2 and give a length of 1. With flags of 0, malformed bytes are
    // converted as best they can be and do not fail the call.
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    if (::MultiByteToWideChar(codePage, 0, text.data(), size, Wide(wide), length) != length) {
      return std::nullopt;
    }
    return wide;
  }

  std::optional<ConvertedText> WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                                   std::u16string_view text,
                                                   std::optional<char> defaultChar,
                                                   bool askUsedDefaultChar) override {
    if (text.empty()) return ConvertedText{};
    BOOL used = FALSE;
    // A null place means the question is not asked. For UTF-8 the system demands that both this
    // and the default character be null and fails otherwise, so callers must leave both out for
    // kCpUtf8.
    BOOL* usedPlace = askUsedDefaultChar ? &used : nullptr;
    // The system takes the default character as a pointer to text, so it is given a closing NUL.
    // Without one from the caller, the null pointer below selects the code page's own default.
    const char given[] = {defaultChar.value_or('\0'), '\0'};
    const char* defaultPlace = defaultChar ? given : nullptr;
    const auto* from = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    // Measures with the same flags and default character as the conversion below, so that both
    // calls arrive at the same length. A difference is treated as failure.
    const int length =
        ::WideCharToMultiByte(codePage, flags, from, size, nullptr, 0, defaultPlace, usedPlace);
    if (length <= 0) return std::nullopt;
    ConvertedText converted;
    converted.text.assign(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(codePage, flags, from, size, converted.text.data(), length,
                              defaultPlace, usedPlace) != length) {
      return std::nullopt;
    }
    // Stays false when the caller did not ask, so false then says nothing about characters lost.
    converted.usedDefaultChar = used != FALSE;
    return converted;
  }
};

}  // namespace

Platform& Win32() {
  // Made at the first call and kept until the process ends. The language ensures that threads
  // arriving together still get one object, so the reference can be held for as long as the
  // program runs.
  static Win32Platform platform;
  return platform;
}

}  // namespace lumbra
