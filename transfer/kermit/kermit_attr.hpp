// Kermit's attribute packets (A): a file's length, type (text or binary), date
// and disposition, as tag, length and value fields.
#pragma once
#include <cstddef>

#include "platform/seam/os2_types.hpp"

struct KAttributes {
  bool has_length = false;
  unsigned long long length = 0;
  bool text = false;    // the sender says the file is text
  long long mtime = 0;  // 0: not said
  bool resend = false;  // the sender asks to go on with a partial file
};

// Builds the data of an A packet (not yet prefix-encoded) into out (at least 96
// bytes): type, exact length, length in K, and the date as local time
// "yyyymmdd hh:mm:ss". Returns its length.
std::size_t kermit_put_attributes(const KAttributes& a, UCHAR* out);

// Reads a decoded A packet's data; fields it does not know are passed over, a
// field cut short ends the reading.
KAttributes kermit_parse_attributes(const UCHAR* data, std::size_t n);
