// The process entry of Lumbra.exe: a GUI program, so no console ever shows.
#include "platform/win32_platform.h"
#include "run/run_launcher.h"

int main() { return lumbra::ProcessEntry(lumbra::Win32()); }
