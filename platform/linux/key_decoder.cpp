#include "platform/linux/key_decoder.hpp"

#include <array>

#include "term/cp437.hpp"
#include "term/keypad.hpp"

namespace {

constexpr UCHAR ESC = 0x1B;
constexpr UCHAR EXT = 0xE0;  // chChar of the cursor block's keys

constexpr UCHAR SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49, SCAN_LEFT = 0x4B,
                SCAN_RIGHT = 0x4D, SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_PGDN = 0x51,
                SCAN_INS = 0x52, SCAN_DEL = 0x53, SCAN_CTRL_END = 0x75, SCAN_F1 = 0x3B,
                SCAN_F11 = 0x85, SCAN_ENTER = 0x1C, SCAN_BACKSPACE = 0x0E, SCAN_ALT_TAB = 0xA5,
                SCAN_ALT_1 = 0x78, SCAN_TAB = 0x0F;

// Longest CSI or SS3 sequence kept whole; the rest of a longer one is skipped.
constexpr std::size_t MAX_SEQUENCE = 32;
// Shift-PgUp, which a PC keyboard does not tell from PgUp by its scan code: the
// code the scrollback command listens for.
constexpr UCHAR SCAN_SHIFT_PGUP = 0xC9;

struct ScanTable {
  std::array<UCHAR, 128> scan{};
  constexpr ScanTable() {
    const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    const UCHAR first[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r) {
      for (int i = 0; rows[r][i]; ++i) {
        scan[static_cast<UCHAR>(rows[r][i])] = static_cast<UCHAR>(first[r] + i);
        scan[static_cast<UCHAR>(shifted[r][i])] = static_cast<UCHAR>(first[r] + i);
      }
    }
    scan[' '] = 0x39;
    scan['\r'] = 0x1C;
    scan['\n'] = 0x24;  // Ctrl-J
    scan['\t'] = 0x0F;
    scan[ESC] = 0x01;
    // Ctrl with a letter is that letter's key; BS is Ctrl-H (Backspace sends DEL).
    for (int c = 1; c <= 26; ++c) {
      if (c != '\r' && c != '\n' && c != '\t') scan[c] = scan['a' + c - 1];
    }
  }
};
constexpr ScanTable SCANS;

KBDKEYINFO key(UCHAR ch, UCHAR scan) {
  KBDKEYINFO k{};
  k.chChar = ch;
  k.chScan = scan;
  k.fbStatus = KBDTRF_FINAL_CHAR_IN;
  return k;
}

// The shift keys of an xterm modifier parameter (1 + Shift + 2 Alt + 4 Ctrl).
USHORT shift_state(int mod) {
  if (mod < 2) return 0;
  const int bits = mod - 1;
  return static_cast<USHORT>(((bits & 1) ? KBDSTF_LEFTSHIFT : 0) | ((bits & 2) ? KBDSTF_ALT : 0) |
                             ((bits & 4) ? KBDSTF_CONTROL : 0));
}

bool is_letter(UCHAR c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Alt with the key of character c: the PC's Alt key, carrying c.
KBDKEYINFO alt_key(UCHAR scan, UCHAR c) {
  KBDKEYINFO k = key(0, scan);
  k.fsState = KBDSTF_ALT;
  k.chUnicode = c;
  return k;
}

// The key of a CSI or SS3 sequence by its final byte and first parameter.
bool csi_key(UCHAR final, int p0, int mod, UCHAR* ch, UCHAR* scan) {
  const bool ctrl = mod >= 2 && ((mod - 1) & 4);
  const bool shift = mod >= 2 && ((mod - 1) & 1);
  *ch = EXT;
  switch (final) {
    case 'A':
      *scan = SCAN_UP;
      return true;
    case 'B':
      *scan = SCAN_DOWN;
      return true;
    case 'C':
      *scan = SCAN_RIGHT;
      return true;
    case 'D':
      *scan = SCAN_LEFT;
      return true;
    case 'H':
      *scan = SCAN_HOME;
      return true;
    case 'F':
      *scan = ctrl ? SCAN_CTRL_END : SCAN_END;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      *ch = 0;
      *scan = static_cast<UCHAR>(SCAN_F1 + (final - 'P'));
      return true;
    case 'Z':  // Shift-Tab
      *ch = 0;
      *scan = SCAN_TAB;
      return true;
    case 'E':  // the keypad's middle key without NumLock: a key of no use here
      return false;
    case '^':  // rxvt: Ctrl with the key's number
    case '~':
      switch (p0) {
        case 1:
        case 7:
          *scan = SCAN_HOME;
          return true;
        case 2:
          *scan = SCAN_INS;
          return true;
        case 3:
          *scan = SCAN_DEL;
          return true;
        case 4:
        case 8:
          *scan = (ctrl || final == '^') ? SCAN_CTRL_END : SCAN_END;
          return true;
        case 5:
          *scan = shift ? SCAN_SHIFT_PGUP : SCAN_PGUP;
          return true;
        case 6:
          *scan = SCAN_PGDN;
          return true;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          *ch = 0;
          *scan = static_cast<UCHAR>(SCAN_F1 + (p0 - 11));
          return true;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          *ch = 0;
          *scan = static_cast<UCHAR>(SCAN_F1 + 5 + (p0 - 17));
          return true;
        case 23:
        case 24:
          *ch = 0;
          *scan = static_cast<UCHAR>(SCAN_F11 + (p0 - 23));
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

// The PC scan code of Alt with a key that is not a letter (the byte after the ESC
// or with the meta bit), or 0 when that is no Alt key (the ESC is then Esc).
UCHAR alt_scan(UCHAR c) {
  if (c >= '1' && c <= '9') return static_cast<UCHAR>(SCAN_ALT_1 + (c - '1'));
  if (c == '0') return SCAN_ALT_1 + 9;
  if (c == '-') return SCAN_ALT_1 + 10;
  if (c == '=') return SCAN_ALT_1 + 11;
  if (c == '\r') return SCAN_ENTER;
  if (c == '\t') return SCAN_ALT_TAB;
  if (c == 0x7F || c == 0x08) return SCAN_BACKSPACE;
  if (c >= 0x20 && c < 0x7F) return SCANS.scan[c];
  return 0;
}

}  // namespace

UCHAR pc_scan_code(UCHAR ascii) {
  return ascii < 128 ? SCANS.scan[ascii] : 0;
}

KeyDecoder::KeyDecoder(bool utf8) : utf8_(utf8) {
  // Linux console F1-F5.
  for (char c = 'A'; c <= 'E'; ++c)
    define(std::string("\x1b[[") + c, 0, static_cast<UCHAR>(SCAN_F1 + (c - 'A')));
}

void KeyDecoder::define(const std::string& seq, UCHAR ch, UCHAR scan) {
  if (seq.size() < 2 || static_cast<UCHAR>(seq[0]) != ESC) return;
  for (auto& s : sequences_) {
    if (s.bytes == seq) {
      s.ch = ch, s.scan = scan;
      return;
    }
  }
  sequences_.push_back({seq, ch, scan});
}

void KeyDecoder::feed(const UCHAR* bytes, std::size_t n, std::vector<KBDKEYINFO>& out) {
  buf_.append(reinterpret_cast<const char*>(bytes), n);
  std::size_t used;
  while (!buf_.empty() && (used = decode_one(false, out)) > 0) buf_.erase(0, used);
}

void KeyDecoder::expire(std::vector<KBDKEYINFO>& out) {
  skipping_ = false;
  while (!buf_.empty()) buf_.erase(0, decode_one(true, out));
}

std::size_t KeyDecoder::decode_one(bool final, std::vector<KBDKEYINFO>& out) {
  const UCHAR c = static_cast<UCHAR>(buf_[0]);
  if (skipping_) {
    // The rest of an over-long sequence, up to and with its final byte.
    if (c >= 0x20 && c <= 0x3F) return 1;
    skipping_ = false;
    if (c >= 0x40 && c <= 0x7E) return 1;
  }
  if (c == ESC) return decode_escape(final, out);
  if (c == 0x7F || (c == 0x08 && backspace_bs_)) {
    out.push_back(key(0x08, SCAN_BACKSPACE));
    return 1;
  }
  if (c < 0x80) {
    out.push_back(key(c, SCANS.scan[c]));
    return 1;
  }
  if (utf8_) return decode_utf8(final, out);
  const UCHAR plain = c & 0x7F;
  if (is_letter(plain))
    out.push_back(alt_key(SCANS.scan[plain | 0x20], plain));
  else if (const UCHAR scan = alt_scan(plain))
    out.push_back(alt_key(scan, plain));
  return 1;
}

std::size_t KeyDecoder::decode_escape(bool final, std::vector<KBDKEYINFO>& out) {
  // The terminal's own definitions first: the longest complete one wins.
  std::size_t best = 0;
  const Sequence* best_seq = nullptr;
  bool longer_possible = false;
  for (const auto& s : sequences_) {
    if (buf_.compare(0, s.bytes.size(), s.bytes) == 0) {
      if (s.bytes.size() > best) best = s.bytes.size(), best_seq = &s;
    } else if (s.bytes.compare(0, buf_.size(), buf_) == 0) {
      longer_possible = true;
    }
  }
  if (longer_possible && !final) return 0;
  if (best_seq) {
    out.push_back(key(best_seq->ch, best_seq->scan));
    return best;
  }
  if (buf_.size() == 1) {
    if (!final) return 0;
    out.push_back(key(ESC, 0x01));
    return 1;
  }
  const UCHAR c1 = static_cast<UCHAR>(buf_[1]);
  if (c1 == '[' || c1 == 'O') {
    // CSI: parameters and intermediates, then a final byte. SS3: one final byte,
    // perhaps after a modifier digit.
    int params[2] = {0, 0};
    int np = 0;
    for (std::size_t i = 2; i < buf_.size(); ++i) {
      if (i >= MAX_SEQUENCE) {
        // Too long to be a key: skipped to its end, however the bytes arrive.
        skipping_ = true;
        return i;
      }
      const UCHAR b = static_cast<UCHAR>(buf_[i]);
      if (b >= '0' && b <= '9') {
        if (np < 2) params[np] = std::min(params[np] * 10 + (b - '0'), 999);
      } else if (b == ';') {
        ++np;
      } else if ((b >= 0x20 && b <= 0x3F) || (c1 == '[' && i == 2 && b == '[')) {
        if (b == '[') {
          // Linux console F-keys are defined above; anything else of this form
          // is one more byte.
          if (i + 1 < buf_.size()) return i + 2;
          if (final) break;
          return 0;
        }
      } else if (b >= 0x40 && b <= 0x7E) {
        UCHAR ch, scan;
        const int mod = np >= 1 ? params[1] : (c1 == 'O' ? params[0] : 0);
        if (const KeypadKey* kp = c1 == 'O' ? keypad_by_final(b) : nullptr) {
          KBDKEYINFO k = key(kp->ch, kp->scan);
          k.chUnicode = kp->ch == '\r' ? 0 : kp->ch;
          out.push_back(k);
        } else if (csi_key(b, params[0], mod, &ch, &scan)) {
          KBDKEYINFO k = key(ch, scan);
          k.fsState = shift_state(mod);
          if (b == 'Z') k.fsState |= KBDSTF_LEFTSHIFT;
          out.push_back(k);
        }
        return i + 1;  // unknown sequences are swallowed whole
      } else {
        // A control byte: the sequence was broken off, whatever follows.
        out.push_back(key(0, c1 == 'O' ? SCANS.scan['o'] : 0x1A));
        return 2;
      }
    }
    if (!final) return 0;
    // Cut short: Alt with '[' or 'O' is what the user typed.
    out.push_back(key(0, c1 == 'O' ? SCANS.scan['o'] : 0x1A));
    return 2;
  }
  if (is_letter(c1)) {
    out.push_back(alt_key(SCANS.scan[c1 | 0x20], c1));
    return 2;
  }
  if (const UCHAR scan = alt_scan(c1)) {
    // Alt with any other key: a PC key of its own, which sends nothing.
    out.push_back(alt_key(scan, c1));
    return 2;
  }
  // ESC before anything else: the Esc key, and the next byte on its own.
  out.push_back(key(ESC, 0x01));
  return 1;
}

std::size_t KeyDecoder::decode_utf8(bool final, std::vector<KBDKEYINFO>& out) {
  const UCHAR c = static_cast<UCHAR>(buf_[0]);
  std::size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (c >= 0xF8) len = 0;
  if (len == 0) return 1;  // not a start byte: dropped
  char32_t u = c & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= buf_.size()) return final ? buf_.size() : 0;
    const UCHAR b = static_cast<UCHAR>(buf_[i]);
    if ((b & 0xC0) != 0x80) return i;  // broken: drop what came so far
    u = (u << 6) | (b & 0x3F);
  }
  // A character code page 437 lacks is a key with no byte of its own: it goes
  // out only where the host takes UTF-8.
  const int pc = unicode_to_cp437(u);
  KBDKEYINFO k = key(pc >= 0x80 ? static_cast<UCHAR>(pc) : 0, 0);
  k.chUnicode = u;
  if (pc >= 0x80 || pc < 0) out.push_back(k);
  return len;
}
