// The std::__throw_* helpers that the C++ library's headers call in Lumbra.exe;
// one missing here brings the library's whole file of them back.
// Why: the library's own keep their text in its reference-counted strings, about 80 KB of code.
// Below them, the library's per-thread parts and the memory that exceptions
// use, in their forms for the launcher's one thread.
// Last, the C runtime's handler of math errors, without its message.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace __gnu_cxx {
// The library's formatter of its range messages ("%zu", "%s"), as it uses it.
int __snprintf_lite(char* buffer, std::size_t size, const char* format, va_list arguments);
}  // namespace __gnu_cxx

namespace {

// What the library throws for its logic and range errors, with the same what()
// text: the error report reads nothing else of them.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) {
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < sizeof text_; ++i) text_[i] = text[i];
    text_[i] = '\0';
  }
  const char* what() const noexcept override { return text_; }

 private:
  // More than the error report shows of a message.
  char text_[1024];
};

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_invalid_argument(const char* text) { throw LibraryError(text); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range(const char* text) { throw LibraryError(text); }

void __throw_out_of_range_fmt(const char* format, ...) {
  // The library's own room: its format plus 512 bytes for two numbers and a
  // short name.
  const std::size_t size = std::strlen(format) + 512;
  char* text = static_cast<char*>(__builtin_alloca(size));
  va_list arguments;
  va_start(arguments, format);
  __gnu_cxx::__snprintf_lite(text, size, format, arguments);
  va_end(arguments);
  throw LibraryError(text);
}

}  // namespace std

// The exception in flight and the count of those caught: the library keeps
// them per thread, through its emulated thread-local storage (about 1.5 KB of
// code and its tables). The launcher runs on its one thread and starts no
// other, so one record is the thread's own.
namespace __cxxabiv1 {
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};
extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept;
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept;
}  // namespace __cxxabiv1

namespace {
__cxxabiv1::__cxa_eh_globals theGlobals;
}

extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals() noexcept {
  return &theGlobals;
}
extern "C" __cxxabiv1::__cxa_eh_globals* __cxxabiv1::__cxa_get_globals_fast() noexcept {
  return &theGlobals;
}

// The lock of the library's emergency room for exceptions, taken when memory
// for one runs out. No other thread could take it: the library's lock calls
// (thread-local keys, semaphores, about 1.7 KB of code and tables) are not
// needed for it.
extern "C" {
void __gthr_win32_mutex_init_function(void*) {}
void __gthr_win32_mutex_destroy(void*) {}
int __gthr_win32_mutex_lock(void*) { return 0; }
int __gthr_win32_mutex_unlock(void*) { return 0; }
}

// The memory of a thrown exception: the library's record of it (96 bytes
// here, zeroed) and the object after it. The library's own takes it from the
// heap, else from an emergency pool it allocates at the start with an
// allocator of its own (about 1.8 KB of code and tables); when neither has
// room, the process ends. Here the heap comes first too, and a few rooms of
// .bss are the emergency: out of memory, an error still reaches its report
// (std::bad_alloc, or any exception the launcher throws), through the steps
// that may throw another while it is handled.
namespace {

constexpr std::size_t kRecordSize = 96;
// Enough for the largest object the launcher or the library throws here
// (the library errors' 1 KB of text), with its record.
constexpr std::size_t kRoomSize = 1280;
constexpr std::size_t kRooms = 4;

alignas(16) unsigned char theRooms[kRooms][kRoomSize];
bool roomTaken[kRooms];

void* EmergencyRoom(std::size_t size) {
  if (size > kRoomSize) return nullptr;
  for (std::size_t i = 0; i < kRooms; ++i) {
    if (!roomTaken[i]) {
      roomTaken[i] = true;
      return theRooms[i];
    }
  }
  return nullptr;
}

}  // namespace

extern "C" void* __cxa_allocate_exception(std::size_t thrownSize) noexcept {
  const std::size_t size = thrownSize + kRecordSize;
  void* memory = std::malloc(size);
  if (!memory) memory = EmergencyRoom(size);
  if (!memory) std::terminate();
  std::memset(memory, 0, kRecordSize);
  return static_cast<unsigned char*>(memory) + kRecordSize;
}

extern "C" void __cxa_free_exception(void* thrown) noexcept {
  unsigned char* memory = static_cast<unsigned char*>(thrown) - kRecordSize;
  for (std::size_t i = 0; i < kRooms; ++i) {
    if (memory == theRooms[i]) {
      roomTaken[i] = false;
      return;
    }
  }
  std::free(memory);
}

// The C runtime's handler of a math function's error: the runtime's own
// prints it to stderr (about 500 bytes of code and texts, with its
// formats), which a GUI program has not, and the launcher calls no math
// function. Without a message, the error is handled as the runtime's own
// handles it after printing: by its default means (errno).
struct _exception;
extern "C" int _matherr(_exception*) { return 0; }
