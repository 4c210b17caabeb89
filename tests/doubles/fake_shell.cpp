// The recording double's part of the shell and the dialogs.
#include "tests/doubles/fake_shell.h"

#include <utility>

#include "tests/doubles/fake_text.h"

namespace lumbra::testing {

using fake_text::Hex;
using fake_text::Utf8;

// ---- Shell and dialogs: programs started, the message box, the open-file dialog. ----

ShellStart FakeShell::Started(ShellExecuteCall call) {
  // Noted before the outcome is decided, so failed starts are in shellExecutes too.
  shellExecutes.push_back(std::move(call));
  // The count is raised before it is compared, so it begins at 1 and a failStartAt of 0 fails no
  // start.
  const bool failed = ++starts_ == failStartAt;
  const std::intptr_t result = failed ? 2 : shellExecuteResult;  // SE_ERR_FILE_NOT_FOUND
  // A start failed by failStartAt overrides the script's other answers. Otherwise
  // shellExecuteSucceeded wins if set, which lets the call's result and hInstApp disagree; if
  // unset, a result of 42 counts as success and 5 as failure.
  const bool succeeded =
      !failed && shellExecuteSucceeded.value_or(result > win::kShellExecuteMaxError);
  // A call that failed gives no process, whatever its hInstApp.
  if (!succeeded || result <= win::kShellExecuteMaxError || !startGivesProcess) {
    return {succeeded, result, win::kNoProcess};
  }
  // The word "started" is what the waits and GetProcessId look for to tell this handle from one
  // that OpenProcess gave.
  return {succeeded, result, ProcessHandle(Give("process", "started"))};
}

ShellStart FakeShell::ShellExecuteExA(const std::string& verb, const std::string& file,
                                      const std::optional<std::string>& parameters, int show) {
  Record("ShellExecuteExA " + verb + " " + file + " " + (parameters ? *parameters : "(null)") +
         " " + std::to_string(show));
  ShellExecuteCall call;
  call.verb = verb;
  call.file = file;
  call.parameters = parameters;
  call.show = show;
  return Started(std::move(call));
}

ShellStart FakeShell::ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                                      const std::optional<std::u16string>& parameters, int show) {
  Record("ShellExecuteExW " + Utf8(verb) + " " + Utf8(file) + " " +
         (parameters ? Utf8(*parameters) : "(null)") + " " + std::to_string(show));
  ShellExecuteCall call;
  call.wide = true;
  // The verb is kept as UTF-8 for both forms of the call, while the file and parameters stay in
  // UTF-16 in their own fields, and `file` stays empty.
  call.verb = Utf8(verb);
  call.wideFile = file;
  call.wideParameters = parameters;
  call.show = show;
  return Started(std::move(call));
}

int FakeShell::MessageBoxW(const std::u16string& text, const std::u16string& caption,
                           unsigned type) {
  Record("MessageBoxW " + Hex(type));
  auto in932 = [&](const std::u16string& wide) {
    // Best fit is off, so a character that the code page lacks becomes "?" and not a lookalike. If
    // the conversion fails, this text is empty and only the wide one tells what was shown.
    const auto bytes = WideCharToMultiByte(932, win::kWcNoBestFitChars, wide, '?', false);
    return bytes ? bytes->text : std::string();
  };
  messageBoxes.push_back({in932(text), in932(caption), type, text, caption});
  return 1;  // IDOK
}

std::optional<std::u16string> FakeShell::GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                          const OpenFileName& settings) {
  Record("GetOpenFileNameW");
  ExpectEntry(entry.address, "GetOpenFileNameW");
  dialogSettings = settings;
  // The settings were kept before this check, so a test can look at them after a cancelled dialog
  // as well.
  if (!dialogAnswer) return std::nullopt;
  // An answer that does not convert comes back as an empty text, which the caller can tell from
  // the nullopt of a dialog that gave nothing.
  return MultiByteToWideChar(win::kCpAcp, *dialogAnswer).value_or(u"");
}

std::uint32_t FakeShell::CommDlgExtendedError(CommDlgExtendedErrorEntry entry) {
  Record("CommDlgExtendedError");
  ExpectEntry(entry.address, "CommDlgExtendedError");
  return dialogError;
}

}  // namespace lumbra::testing
