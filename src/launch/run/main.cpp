// The process entry of Lumbra.exe: a GUI program, so no console ever shows.
#include "launch/run/run_launcher.h"
#include "platform/win32_platform.h"

int main() { return lumbra::ProcessEntry(lumbra::Win32()); }
