// A name given as a template argument, so that a type can carry the text
// that names it: an error kind, or an entry point looked up at run time.
#pragma once

#include <cstddef>

namespace lumbra {

template <std::size_t N>
struct FixedName {
  // Implicit, so that a string literal can stand as the template argument.
  constexpr FixedName(const char (&name)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  char text[N] = {};
};

}  // namespace lumbra
