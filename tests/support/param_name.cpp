/*
 * Builds a name piece by piece after an index prefix, whose own '_' also swallows signs at the
 * start of the text.
 */
#include "tests/support/param_name.hpp"

#include <cctype>

std::string param_name(const std::string& text, std::size_t index) {
  const std::string start = std::to_string(index) + "_";
  std::string name = start;
  for (char c : text) {
    if (name.size() >= 40) break;
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (name.back() != '_')
      name += '_';
  }
  while (name.size() > start.size() && name.back() == '_') name.pop_back();
  // For index 0 and "--" the name is still "0_" here, so it becomes "0_punctuation".
  if (name == start) name += "punctuation";  // a text of signs alone, such as "--"
  return name;
}
