// Helpers of the unit tests' fixture.
#include "launcher_test.h"

#include <iconv.h>

#include <stdexcept>

namespace lumbra::testing {

std::string Cp932(std::string_view utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 in iconv");
  std::string in(utf8);
  std::string out(in.size() * 2 + 1, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t fromLeft = in.size();
  std::size_t toLeft = out.size();
  const std::size_t result = iconv(convert, &from, &fromLeft, &to, &toLeft);
  iconv_close(convert);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible to CP932");
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace lumbra::testing
