#include "ports/net_name.hpp"

#include <cctype>
#include <cstring>
#include <string>

namespace {

struct Scheme {
  const char* prefix;
  ComPortLink::Kind kind;
};
constexpr Scheme SCHEMES[] = {{"rfc2217://", ComPortLink::Kind::RFC2217},
                              {"tcp://", ComPortLink::Kind::RAW_TCP}};

// A scheme is matched without regard to case, as URLs' schemes are.
bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  }
  return true;
}

}  // namespace

bool parse_net_name(const char* name, NetName* out) {
  const char* rest = nullptr;
  for (const Scheme& s : SCHEMES) {
    if (starts_with_nocase(name, s.prefix)) {
      rest = name + std::strlen(s.prefix);
      out->kind = s.kind;
    }
  }
  if (!rest) return false;
  const std::string text(rest);
  std::size_t colon;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    out->host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    out->host = text.substr(0, colon);
    // An unbracketed host with a colon in it would be an IPv6 address whose port
    // cannot be told from its last group.
    if (out->host.find(':') != std::string::npos) return false;
  }
  out->port = text.substr(colon + 1);
  if (out->host.empty() || out->port.empty() || out->port.find('/') != std::string::npos)
    return false;
  // A port number out of range would be taken modulo 65536 by the lookup.
  if (out->port.find_first_not_of("0123456789") == std::string::npos)
    return out->port.size() <= 5 && std::stol(out->port) >= 1 && std::stol(out->port) <= 65535;
  return true;
}
