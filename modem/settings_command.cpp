#include "modem/settings_command.hpp"

#include "modem/modem_params.hpp"
#include "platform/console.hpp"

const char param_labels[11][PARAM_LABEL_LEN] = {
    "Modem Init String",   "Dial Prefix",      "Dial Suffix",      "Connected message 1",
    "Connected message 2", "Failed message 1", "Failed message 2", "Failed message 3",
    "Failed message 4",    "Failed message 5", "Failed message 6",
};

namespace {
constexpr FormField field(int k) {
  return FormField{param_labels[k],
                   modem_params[k],
                   static_cast<USHORT>(2 + 2 * k),
                   5,
                   static_cast<USHORT>(2 + 2 * k),
                   27,
                   40};
}
}  // namespace

FormField param_fields[12] = {field(0), field(1), field(2), field(3), field(4),  field(5),
                              field(6), field(7), field(8), field(9), field(10), FormField{}};

void settings_command() {
  // On a terminal of 24 rows the form's last row is its border's: the fields
  // end two rows above the screen's bottom, so the whole form fits.
  const auto height = static_cast<SHORT>(screen_rows_shown() < SCREEN_ROWS ? SCREEN_ROWS - 1 : 25);
  run_form(param_fields, 0, 0, height, 80, 0x1E, 0x79);
}
