// Readable names for the cases of a parameterised test, from the text a case is
// about: "3_COM1_9600_N_8_1" for the fourth case, "COM1:9600,N,8,1".
#pragma once

#include <cstddef>
#include <string>

// index, then text with every run of characters other than letters and digits
// as one '_', cut at 40 characters; unique within a table through the index.
std::string param_name(const std::string& text, std::size_t index);
