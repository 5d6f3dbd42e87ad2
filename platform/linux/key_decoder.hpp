// Turns the bytes a terminal sends for typed keys into PC keys (KBDKEYINFO).
//
// Knows the usual xterm, VT220, rxvt and Linux console sequences, and takes more
// from the terminal's own definitions (terminfo) through define(). A pure state
// machine: no I/O and no clock; the caller decides when the Esc delay has passed.
// Not thread-safe; the console thread owns its decoder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/seam/os2_types.hpp"

class KeyDecoder {
 public:
  // utf8: the terminal sends UTF-8 (characters are mapped to code page 437 and
  // dropped where it has none); otherwise a byte with the top bit set is a letter
  // with the meta bit (Alt).
  explicit KeyDecoder(bool utf8 = true);

  // Adds or overrides the sequence seq (starting with ESC) for the key ch/scan.
  void define(const std::string& seq, UCHAR ch, UCHAR scan);

  // The byte the terminal's Backspace sends: DEL (0x7F, the default), and BS
  // (0x08) then is Ctrl-H (chChar 8 with H's scan code); with 0x08 both bytes
  // are Backspace (chChar 8, scan 0x0E), as the two keys cannot be told apart.
  void set_backspace_byte(UCHAR b) { backspace_bs_ = b == 0x08; }

  // Decodes bytes; every complete key is appended to out. Bytes that may still
  // become a longer key (a lone ESC, a part of a sequence, a part of a UTF-8
  // character) are kept for the next call, so the same bytes give the same keys
  // however they are split between calls. A sequence longer than 32 bytes is no
  // key: it is skipped to its final byte. Alt with a key that is not a letter
  // (ESC or the meta bit with a digit, punctuation, Enter, Tab, Backspace) gives
  // that Alt key (chChar 0 and the PC's scan code).
  void feed(const UCHAR* bytes, std::size_t n, std::vector<KBDKEYINFO>& out);

  // True while bytes are kept waiting for more (or the rest of an over-long
  // sequence is being skipped).
  bool pending() const { return !buf_.empty() || skipping_; }

  // The Esc delay has passed with nothing more: what is kept is decoded as it
  // stands (a lone ESC is the Esc key).
  void expire(std::vector<KBDKEYINFO>& out);

 private:
  enum class Match { none, partial, full };
  // Decodes one key at the start of buf_; returns the bytes used, 0 when more are
  // needed (and final is false).
  std::size_t decode_one(bool final, std::vector<KBDKEYINFO>& out);
  std::size_t decode_escape(bool final, std::vector<KBDKEYINFO>& out);
  std::size_t decode_utf8(bool final, std::vector<KBDKEYINFO>& out);

  struct Sequence {
    std::string bytes;
    UCHAR ch, scan;
  };
  std::vector<Sequence> sequences_;
  std::string buf_;
  bool utf8_;
  bool skipping_ = false;
  bool backspace_bs_ = false;
};

// The PC scan code of an ASCII character's key (0 when it has none).
UCHAR pc_scan_code(UCHAR ascii);

// Waiting time after a lone ESC before it counts as the Esc key.
inline constexpr int ESC_DELAY_MS = 40;
