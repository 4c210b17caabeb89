// What the launcher relies on in the editor, gvim.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumbra {

// The editor's executable: part of every usable editor path, and the exact
// image name of an editor process.
inline constexpr std::string_view kGvimExeName = "gvim.exe";

// Opens the files as tabs of a running editor, or of a new one.
inline constexpr std::string_view kRemoteTabOption = "--remote-tab-silent ";

// The tabs gvim opens for the files of one drop unless a vimrc raises its
// 'tabpagemax'.
inline constexpr std::size_t kDefaultTabPageMax = 10;

// The editor's diff switch: with it among the arguments they go to the
// editor without the option above.
inline constexpr std::string_view kDiffSwitch = "-d";

// The editor's file association under HKEY_CLASSES_ROOT, and the "Open
// with" entry that Vim's installer registers there under the edit verb.
inline constexpr std::string_view kAssociationKey = "Applications\\gvim.exe\\shell\\open\\command";
inline constexpr std::string_view kEditEntryKey = "Applications\\gvim.exe\\shell\\edit\\command";

// A running editor's server: a hidden top-level window of this class, of
// the editor's process, whose title is the server's name. An editor's
// clients find it so; it is named after the editor is ready for input.
inline constexpr std::string_view kServerWindowClass = "VIM_MESSAGES";

// gvim's clients hand their files to the server of this name unless told
// another; and gvim's main window is of this class. gvim titles it anew
// once it has carried out what a client handed it.
inline constexpr std::string_view kDefaultServerName = "GVIM";
inline constexpr std::string_view kMainWindowClass = "Vim";

// A main window's title holds both of these.
inline constexpr std::string_view kTitleDash = "-";
inline constexpr std::string_view kTitleGvim = "GVIM";

// Byte size of the title and image-name buffers of the window scan.
inline constexpr std::size_t kNameBufferSize = 2000;

}  // namespace lumbra
