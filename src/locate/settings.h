// The settings file beside the launcher: the editor path and the debug switch.
#pragma once

#include <string>
#include <string_view>

namespace lumbra {

inline constexpr std::string_view kSettingsSection = "Initialize";
inline constexpr std::string_view kGvimPathKey = "gvim_fullpath";
inline constexpr std::string_view kDebugKey = "debug";
inline constexpr std::string_view kDefaultGvimPath = "c:\\";

// Reads sGvim, GvimDir and DebugEnabled from the settings file at `path`,
// and the editor path it holds, if any (GvimPathRead). GvimDir is the folder
// of the file that sGvim names, a relative path taken relative to
// LauncherDir. Raises Exception when the file exists but cannot be read.
void LoadSettings(const std::u16string& path);

// Writes sGvim back as the editor path, changing nothing else in the file,
// and keeping its encoding; raises Exception when refused.
void SaveSettings(const std::u16string& path);

// Whether the text of the debug key switches the log on: a number, decimal
// or hexadecimal, other than zero.
bool DebugSwitchFromText(const std::string& text);

}  // namespace lumbra
