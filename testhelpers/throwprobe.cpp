// Throw probe: makes the C++ library throw each error that Lumbra.exe's own
// throw helpers raise for it, and prints how the error report would see it.
// Built twice: throwprobe.exe with src/platform/win32_throw_helpers.cpp, as
// Lumbra.exe is, and throwprobe_library.exe with the library's helpers.
//
// Prints, on standard output, "helpers: own" or "helpers: library" (whether a
// length error is still an std::logic_error), then a line per case:
//   case: bad_alloc|exception|nothing <what() text>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Kept from the optimiser, so that each call below reaches the library.
template <typename T>
T Opaque(T value) {
  volatile T kept = value;
  return kept;
}

void Report(const char* name, void (*make)()) {
  try {
    make();
    std::printf("%s: nothing\n", name);
  } catch (const std::bad_alloc& e) {
    std::printf("%s: bad_alloc %s\n", name, e.what());
  } catch (const std::exception& e) {
    std::printf("%s: exception %s\n", name, e.what());
  }
}

}  // namespace

int main() {
  try {
    std::__throw_length_error("probe");
  } catch (const std::logic_error&) {
    std::printf("helpers: library\n");
  } catch (const std::exception&) {
    std::printf("helpers: own\n");
  }
  Report("allocate over max_size", [] {
    std::allocator<int>().deallocate(
        std::allocator<int>().allocate(Opaque<std::size_t>(PTRDIFF_MAX / sizeof(int) + 1)), 1);
  });
  Report("allocate over the address space", [] {
    std::allocator<int>().deallocate(
        std::allocator<int>().allocate(Opaque<std::size_t>(SIZE_MAX / sizeof(int) + 1)), 1);
  });
  Report("string reserve", [] {
    std::string s;
    s.reserve(Opaque(s.max_size() + 1));
  });
  Report("vector reserve", [] {
    std::vector<int> v;
    v.reserve(Opaque(v.max_size() + 1));
  });
  Report("string from null", [] { std::string s(Opaque<const char*>(nullptr)); });
  Report("string substr", [] { (void)std::string("abc").substr(Opaque(5)); });
  Report("string at", [] { (void)std::string("abc").at(Opaque(3)); });
  Report("vector at", [] { (void)std::vector<int>(2).at(Opaque(7)); });
  Report("stoi", [] { (void)std::stoi(Opaque<const char*>("x")); });
  Report("out_of_range", [] { std::__throw_out_of_range("probe out of range"); });
  std::fflush(stdout);
  return 0;
}
