/*
 * Completes a file name inside a text that may hold several shell-style words. typed_before reads
 * the text up to the cursor and yields the bare name and the quote still open there; the name's
 * last part is matched against the directory's entries. What the matches share beyond that part is
 * quoted to suit the open quote and inserted at the cursor. The text is changed only after the
 * last check, so a false return leaves it as it was.
 */
#include "ui/name_completion.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "platform/dir_entries.hpp"

namespace {

// What the name at the cursor says so far, with its quotes and escapes taken
// away, and the quote still open at the cursor (0: none).
struct Typed {
  std::string name;
  char quote = 0;
};

// With several names, a blank outside quotes starts a new one, and quotes only switch how
// characters are read: a "b c gives the name b c with the double quote open.
Typed typed_before(const char* text, int index, NameWords words) {
  Typed t;
  if (words == NameWords::one) {
    t.name.assign(text, static_cast<std::size_t>(index));
    return t;
  }
  for (int i = 0; i < index; ++i) {
    const char c = text[i];
    // Single quotes allow no escapes, and double quotes only those of a double quote or a
    // backslash. A backslash right before the cursor stands for itself.
    const bool escapes_next =
        i + 1 < index && c == '\\' &&
        (t.quote == 0 || (t.quote == '"' && (text[i + 1] == '"' || text[i + 1] == '\\')));
    if (t.quote == 0 && c == ' ') {
      t.name.clear();
    } else if (t.quote == 0 && (c == '\'' || c == '"')) {
      t.quote = c;
    } else if (t.quote != 0 && c == t.quote) {
      t.quote = 0;
    } else if (escapes_next) {
      t.name += text[++i];
    } else {
      t.name += c;
    }
  }
  return t;
}

// The characters of a name as the prompt's words read them back.
std::string quoted(const std::string& part, char quote, NameWords words) {
  if (words == NameWords::one) return part;
  std::string out;
  for (const char c : part) {
    if (quote == '\'' && c == '\'')
      out += "'\\''";  // out of the quotes for the one character they cannot hold
    else if ((quote == '"' && (c == '"' || c == '\\')) ||
             (quote == 0 && std::strchr(" '\"\\", c) != nullptr))
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

std::size_t common_length(const std::vector<DirEntry>& names) {
  std::size_t n = names.front().name.size();
  for (const DirEntry& e : names) {
    std::size_t i = 0;
    while (i < n && i < e.name.size() && e.name[i] == names.front().name[i]) ++i;
    n = i;
  }
  return n;
}

}  // namespace

bool complete_name(char* text, std::size_t capacity, int* index, NameWords words) {
  const Typed typed = typed_before(text, *index, words);
  const std::size_t slash = typed.name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : typed.name.substr(0, slash + 1);
  const std::string part = slash == std::string::npos ? typed.name : typed.name.substr(slash + 1);
  std::vector<DirEntry> names = dir_entries(directory, part);
  if (part.empty() || part[0] != '.')
    std::erase_if(names, [](const DirEntry& e) { return e.name[0] == '.'; });
  if (names.empty()) return false;
  // Relies on each entry beginning with part: for re with report1 and report2 the shared beginning
  // is report, so port is added.
  std::string add = names.front().name.substr(0, common_length(names)).substr(part.size());
  add = quoted(add, typed.quote, words);
  if (names.size() == 1) {
    if (names.front().directory) {
      // No blank or closing quote follows, so typing can go on below the directory.
      add += '/';
    } else if (words == NameWords::several) {
      if (typed.quote != 0) add += typed.quote;
      // A blank already at the cursor is not doubled.
      if (text[*index] != ' ') add += ' ';
    }
  }
  if (add.empty()) return false;
  const std::size_t len = std::strlen(text);
  if (len + add.size() > capacity) return false;
  const auto at = static_cast<std::size_t>(*index);
  // The + 1 takes the NUL along.
  std::memmove(text + at + add.size(), text + at, len - at + 1);
  std::memcpy(text + at, add.data(), add.size());
  *index += static_cast<int>(add.size());
  return true;
}
