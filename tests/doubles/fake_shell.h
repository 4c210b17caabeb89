// The recording double's part of the shell and the dialogs: the programs
// started, the message box and the open-file dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/doubles/fake_registry.h"

namespace lumbra::testing {

struct MessageBoxCall {
  std::string text;     // as the box showed it, in code page 932 ("?" for what it lacks)
  std::string caption;  // likewise
  unsigned type;
  std::u16string wideText;  // as the box was given it
  std::u16string wideCaption;
};

struct ShellExecuteCall {
  bool wide = false;  // ShellExecuteExW; else ShellExecuteExA
  std::string verb;
  std::string file;                       // ShellExecuteExA's
  std::optional<std::string> parameters;  // nullopt: no parameter string
  std::u16string wideFile;                // ShellExecuteExW's
  std::optional<std::u16string> wideParameters;
  int show;
};

class FakeShell : public FakeRegistry {
 public:
  // ---- The script. ----
  std::optional<std::string> dialogAnswer;  // nullopt: the dialog gives nothing
  std::uint32_t dialogError = 0;            // CommDlgExtendedError then: 0 means cancelled
  std::optional<OpenFileName> dialogSettings;

  std::intptr_t shellExecuteResult = 42;  // hInstApp; above 32: started
  // The call's own result; nullopt: true exactly when shellExecuteResult is
  // above 32, as the system has it.
  std::optional<bool> shellExecuteSucceeded;
  int failStartAt = 0;            // the n-th start (from 1) fails, whatever shellExecuteResult says
  bool startGivesProcess = true;  // a Windows program: its handle comes back

  // ---- What the double saw. ----
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<ShellExecuteCall> shellExecutes;

  // ---- The platform. ----
  // Shell and dialogs: programs started, the message box, the open-file dialog.
  ShellStart ShellExecuteExA(const std::string& verb, const std::string& file,
                             const std::optional<std::string>& parameters, int show) override;
  ShellStart ShellExecuteExW(const std::u16string& verb, const std::u16string& file,
                             const std::optional<std::u16string>& parameters, int show) override;
  int MessageBoxW(const std::u16string& text, const std::u16string& caption,
                  unsigned type) override;
  std::optional<std::u16string> GetOpenFileNameW(GetOpenFileNameEntry entry,
                                                 const OpenFileName& settings) override;
  std::uint32_t CommDlgExtendedError(CommDlgExtendedErrorEntry entry) override;

 protected:
  // A start of either form: noted, and answered as the double is set to.
  ShellStart Started(ShellExecuteCall call);

  int starts_ = 0;  // starts made so far
};

}  // namespace lumbra::testing
