// Alt-S: the full-screen form over the modem parameters.
#pragma once
#include "ui/settings_form.hpp"

inline constexpr int PARAM_LABEL_LEN = 21;
extern const char param_labels[11][PARAM_LABEL_LEN];
// Eleven fields over slots 0 to 10 of modem_params, and the terminator.
extern FormField param_fields[12];

// run_form over param_fields on the whole screen, 0x1E with fields in 0x79.
void settings_command();
