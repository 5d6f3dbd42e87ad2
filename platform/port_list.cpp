#include "platform/port_list.hpp"

#include <cstdio>

#include "platform/linux/port_survey.hpp"

namespace {
template <std::size_t N>
void copy_text(char (&to)[N], const std::string& from) {
  std::snprintf(to, N, "%s", from.c_str());
}
}  // namespace

USHORT DosEnumPorts(PORTINFO* list, USHORT max, USHORT* count) {
  const std::vector<SurveyedPort> found = survey_ports();
  USHORT n = 0;
  for (const SurveyedPort& p : found) {
    if (n == max) break;
    PORTINFO& info = list[n++];
    copy_text(info.szPath, p.path);
    copy_text(info.szById, p.by_id);
    copy_text(info.szDriver, p.driver);
    copy_text(info.szUsb, p.usb);
    info.fPseudo = p.pseudo ? 1 : 0;
    info.ulHolderPid = static_cast<ULONG>(p.holder);
    copy_text(info.szMaker, p.maker);
    info.ulMakerPid = static_cast<ULONG>(p.maker_pid);
    copy_text(info.szSession, p.session);
    info.ulSessionPid = static_cast<ULONG>(p.session_pid);
  }
  *count = n;
  return NO_ERROR;
}
