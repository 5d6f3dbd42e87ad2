/*
 * Writes this side's Send-Init parameters, reads the other side's, and settles both into one
 * KSession. Parsing fills gaps with defaults and bounds the window and long packet size, so
 * kermit_agree can mostly compare the two KInit values or take the smaller. A capability is used
 * only if both sides offer it.
 */
#include "transfer/kermit/kermit_init.hpp"

#include "platform/console_print.hpp"

namespace {

// The ranges leave out 'Y', 'N' and space, so those answers are never taken for a prefix.
bool prefix_char(UCHAR c) {
  return (c >= 33 && c <= 62) || (c >= 96 && c <= 126);
}

// The 8th-bit prefix both agree on, or 0.
UCHAR agree_qbin(UCHAR mine, UCHAR theirs) {
  // With '&' against 'Y' the result is '&' whichever side asks. Two 'Y's, an 'N' or two different
  // prefixes give 0, no prefixing.
  if (prefix_char(mine) && (theirs == 'Y' || theirs == mine)) return mine;
  if (prefix_char(theirs) && mine == 'Y') return theirs;
  return 0;
}

}  // namespace

std::size_t kermit_put_init(const KInit& init, UCHAR* out) {
  std::size_t n = 0;
  out[n++] = k_tochar(init.maxl);
  out[n++] = k_tochar(init.time);
  out[n++] = k_tochar(init.npad);
  out[n++] = k_ctl(init.padc);
  out[n++] = k_tochar(init.eol);
  out[n++] = init.qctl;
  out[n++] = init.qbin;
  out[n++] = static_cast<UCHAR>('0' + init.chkt);
  out[n++] = init.rept;
  out[n++] = k_tochar(init.capas);
  out[n++] = k_tochar(init.window);
  // Two base-95 digits: 500 is sent as 5 and 25, and the parser gets back 5 * 95 + 25.
  out[n++] = k_tochar(init.maxlx / 95);
  out[n++] = k_tochar(init.maxlx % 95);
  // No checkpointing: its flag and three interval characters.
  out[n++] = '0';
  out[n++] = '_';
  out[n++] = '_';
  out[n++] = '_';
  out[n++] = k_tochar(init.whatami);
  return n;
}

KInit kermit_parse_init(const UCHAR* d, std::size_t n) {
  KInit k;
  // Unlike the struct's "not said", a missing field here has to count as a refusal.
  k.qbin = 'N';
  k.rept = ' ';
  k.window = 1;
  // A limit below 10 is ignored and the default of 80 stays.
  if (n > 0 && k_unchar(d[0]) >= 10) k.maxl = k_unchar(d[0]);
  if (n > 1 && k_unchar(d[1]) > 0) k.time = k_unchar(d[1]);
  if (n > 2) k.npad = k_unchar(d[2]) > 0 ? k_unchar(d[2]) : 0;
  if (n > 3) k.padc = k_ctl(d[3]);
  if (n > 4 && k_unchar(d[4]) > 0) k.eol = static_cast<UCHAR>(k_unchar(d[4]));
  if (n > 5 && d[5] > 32 && d[5] < 127) k.qctl = d[5];
  if (n > 6) k.qbin = d[6];
  if (n > 7 && d[7] >= '1' && d[7] <= '3') k.chkt = d[7] - '0';
  if (n > 8) k.rept = d[8];
  // CAPAS runs on while the low bit says another byte follows.
  std::size_t i = 9;
  if (n > i) {
    // Only the first CAPAS byte is kept, without its continuation bit. The loop then steps over
    // any further bytes, leaving i at the window field, on which the later offsets depend. With
    // one CAPAS byte i is 10, which puts WHATAMI at 17, where kermit_put_init writes it.
    k.capas = k_unchar(d[i]) & ~1;
    while (i < n && (k_unchar(d[i]) & 1) != 0) ++i;
    ++i;
  }
  if (n > i && (k.capas & KCAP_WINDOWS) != 0) k.window = k_unchar(d[i]);
  if (k.window < 1) k.window = 1;
  if (k.window > KERMIT_MAX_WINDOW) k.window = KERMIT_MAX_WINDOW;
  if ((k.capas & KCAP_LONG) != 0) {
    // Stands when the two length characters are absent or add up to 0.
    k.maxlx = 500;
    if (n > i + 2) {
      const int x = k_unchar(d[i + 1]) * 95 + k_unchar(d[i + 2]);
      if (x > 0) k.maxlx = x;
    }
  }
  if (k.maxlx > static_cast<int>(KERMIT_MAX_LONG)) k.maxlx = static_cast<int>(KERMIT_MAX_LONG);
  // Checkpointing (four characters) comes before WHATAMI.
  if (n > i + 7) k.whatami = k_unchar(d[i + 7]);
  return k;
}

KSession kermit_agree(const KInit& mine, const KInit& theirs, bool reliable) {
  KSession s;
  // Each side picks its own control prefix, so the two directions may differ; the 8th-bit and
  // repeat prefixes are shared.
  s.out.qctl = mine.qctl;
  s.in.qctl = theirs.qctl;
  s.out.qbin = s.in.qbin = agree_qbin(mine.qbin, theirs.qbin);
  if (mine.rept == theirs.rept && prefix_char(mine.rept)) s.out.rept = s.in.rept = mine.rept;
  // Differing check types fall back to 1 instead of the lower of the two.
  s.check_type = mine.chkt == theirs.chkt ? mine.chkt : 1;
  const int capas = mine.capas & theirs.capas;
  s.send_max = static_cast<std::size_t>(theirs.maxl > 94 ? 94 : theirs.maxl);
  if ((capas & KCAP_LONG) != 0) {
    int longest = theirs.maxlx;  // each side states the longest packet it takes
    if (longest > static_cast<int>(KERMIT_MAX_LONG)) longest = static_cast<int>(KERMIT_MAX_LONG);
    // A long limit of 94 or less gains nothing, so the short packet limit stays.
    if (longest > 94) s.send_max = static_cast<std::size_t>(longest);
  }
  if ((capas & KCAP_WINDOWS) != 0)
    s.window = mine.window < theirs.window ? mine.window : theirs.window;
  s.attributes = (capas & KCAP_ATTRIBUTES) != 0;
  s.resend = (capas & KCAP_RESEND) != 0;
  const int both = KWMI_VALID | KWMI_STREAM;
  s.streaming = reliable && (mine.whatami & both) == both && (theirs.whatami & both) == both;
  // Line end, padding and time-out follow the other side's wishes, since they shape what it
  // receives.
  s.eol = theirs.eol;
  s.npad = theirs.npad;
  s.padc = theirs.padc;
  s.timeout_s = theirs.time;
  return s;
}

void kermit_show_session(const KSession& s) {
  out_printf("\rKermit: packets of %zu, window %d, check %d%s%s\r\n", s.send_max, s.window,
             s.check_type, s.streaming ? ", streaming" : "",
             s.out.qbin ? ", 8th bit prefixed" : "");
}
