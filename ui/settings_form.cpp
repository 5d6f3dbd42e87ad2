#include "ui/settings_form.hpp"

#include "modem/modem_params.hpp"
#include "platform/console.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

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

void run_form(FormField* fields, SHORT top, SHORT left, SHORT height, SHORT width,
              UCHAR form_attribute, UCHAR field_attribute) {
  // The form stays open while the host goes on: what it sends goes to the
  // terminal screen beneath the form, which closing it shows as it is then.
  screen_open_layer();
  Window w(top, left, height, width, 0, 0, Style::pc(form_attribute), true);
  int count = 0;
  for (FormField* f = fields; f->label != nullptr; ++f, ++count) {
    edit_field(f->label, f->value, f->label_row, f->label_col, f->value_row, f->value_col, f->width,
               EDIT_DISPLAY, field_attribute);
  }
  int current = 0;
  for (;;) {
    FormField& f = fields[current];
    const SHORT r = edit_field(f.label, f.value, f.label_row, f.label_col, f.value_row, f.value_col,
                               f.width, EDIT_FORM, field_attribute);
    if (r == 27) break;
    if (r == -1 && current > 0) --current;
    if ((r == 1 || r == 0) && current < count - 1) ++current;
  }
  w.close();
  screen_close_layer();
}

void settings_command() {
  // On a terminal of 24 rows the form's last row is its border's: the fields
  // end two rows above the screen's bottom, so the whole form fits.
  const auto height = static_cast<SHORT>(screen_rows_shown() < SCREEN_ROWS ? SCREEN_ROWS - 1 : 25);
  run_form(param_fields, 0, 0, height, 80, 0x1E, 0x79);
}
