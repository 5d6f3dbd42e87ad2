#include "ui/settings_form.hpp"

#include "platform/console.hpp"
#include "ui/field_editor.hpp"
#include "ui/window.hpp"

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
