#pragma once
// Message texts with "%s" markers filled in order by the given texts. Never a printf: a text that
// comes from a packet or a file may hold '%' itself, and is copied as it is.

#include <initializer_list>
#include <string>
#include <string_view>

namespace zw {

// `format` with its "%s" markers replaced, in order, by `texts`; markers beyond the texts stay.
inline std::string FillMarkers(std::string_view format, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != texts.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace zw
