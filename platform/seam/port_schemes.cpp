/*
 * Recognises port names with a scheme and hands them to a single registered function.
 */
#include "platform/seam/port_schemes.hpp"

#include <strings.h>

#include <atomic>
#include <cstring>

namespace {
std::atomic<SchemePortOpener> scheme_opener{nullptr};
}  // namespace

bool has_port_scheme(const char* name) {
  if (::strncasecmp(name, "unix:", 5) == 0) return true;
  const char* sep = std::strstr(name, "://");
  return sep != nullptr && sep != name;
}

void set_scheme_port_opener(SchemePortOpener opener) {
  scheme_opener = opener;
}

std::unique_ptr<Port> open_scheme_port(const char* name, std::error_code* error) {
  // Loaded once, so the null test and the call use the same pointer.
  const SchemePortOpener opener = scheme_opener;
  if (!opener) {
    *error = port_error(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  return opener(name, error);
}
