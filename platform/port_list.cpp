/*
 * Turns the Linux survey's records into the port-list types field by field, keeping the survey's
 * order; the roots it looks under can be replaced.
 */
#include "platform/port_list.hpp"

#include "platform/linux/port_survey.hpp"

std::vector<PortInfo> list_ports(std::size_t max) {
  std::vector<PortInfo> out;
  for (const SurveyedPort& p : survey_ports()) {
    // Tested before adding, so a max of 0 gives an empty list.
    if (out.size() == max) break;
    out.push_back(PortInfo{p.path, p.by_id, p.driver, p.usb, p.pseudo, p.holder, p.maker,
                           p.maker_pid, p.session, p.session_pid});
  }
  return out;
}

std::vector<ArrivedPort> survey_arrived_ports(const std::string& link_dir) {
  std::vector<ArrivedPort> out;
  for (const ArrivedDevice& d :
       survey_arrived_devices(link_dir, survey_sys_root(), survey_dev_root()))
    out.push_back(ArrivedPort{d.path, d.by_id, d.changed_ns});
  return out;
}

void set_port_survey_roots(const std::string& sys_root, const std::string& dev_root) {
  set_survey_roots(sys_root, dev_root);
}
