// The ZModem sender against a scripted receiver on the fake platform: the
// receiver's window, streaming, ZRPOS in mid-stream, resume, skip, escaped
// controls, cancel both ways and the start's time-out.
#include "transfer/zmodem/zmodem_send.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "line/shared_state.hpp"
#include "platform/fake/fake_backend.hpp"
#include "tests/support/fake_com.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/transfer_data.hpp"
#include "transfer/zmodem/zmodem_wire.hpp"

namespace {

// A ZModem receiver that reads what the sender writes (whole frames in each
// write, as the sender makes them) and answers with hex headers.
class ScriptedReceiver {
 public:
  explicit ScriptedReceiver(FakePort& port) : port_(port) {
    port_.peer = [this](std::string_view bytes) { on_write(std::string(bytes)); };
  }
  UCHAR flags = CANFDX | CANOVIO | CANFC32;
  USHORT window = 0;
  ULONG resume_at = 0;      // the first ZRPOS asks for this offset
  long rpos_at = -1;        // once data reaches past here, ZRPOS back to it
  long rpos_to = -1;        // ... or to this place
  bool skip_first = false;  // the first file is skipped
  bool cancel_on_data = false;
  bool answer_zcrcw = true;
  long ferr_at = -1;  // once data reaches past here, ZFERR: the receiver cannot write
  std::function<void(std::size_t)> on_data;  // after each data subpacket, with the bytes so far

  std::vector<std::string> files;  // what arrived, by file
  std::vector<int> headers;        // frame types in order
  std::vector<char> header_kinds;  // 'A', 'B' or 'C'
  std::vector<ULONG> data_positions;
  std::string ends;      // the subpackets' end letters
  std::string raw_data;  // the data subpackets as they were on the wire
  bool got_oo = false;
  bool cancelled = false;  // the sender's cancel came
  int damaged_oo = 0;      // this many "OO"s arrive damaged
  int oo_count = 0;
  std::string after_oo;  // the host's text once the receiver has ended

 private:
  void reply(UCHAR type, ULONG pos, UCHAR f0 = 0) {
    UCHAR hdr[4];
    zm_set_pos(hdr, pos);
    if (type == ZRINIT)
      hdr[0] = static_cast<UCHAR>(window), hdr[1] = static_cast<UCHAR>(window >> 8), hdr[2] = 0,
      hdr[3] = f0;
    ZOut out;
    zm_hex_header(out, type, hdr);
    port_.send(std::string(reinterpret_cast<const char*>(out.bytes), out.len));
  }

  // A byte with its escape undone; 0x100 | end at a subpacket's end.
  int next(const std::string& w, std::size_t& i, bool record) {
    const auto c = static_cast<UCHAR>(w[i++]);
    if (record) raw_data += static_cast<char>(c);
    if (c != ZDLE) return c;
    const auto d = static_cast<UCHAR>(w[i++]);
    if (record) raw_data += static_cast<char>(d);
    if (d >= ZCRCE && d <= ZCRCW) return 0x100 | d;
    return d ^ 0x40;
  }

  void on_write(const std::string& w) {
    if (w == "OO") {
      ++oo_count;
      if (oo_count <= damaged_oo) {
        // Read damaged: its ZFIN again, as soon as it has looked.
        ZOut out;
        const UCHAR hdr[4] = {0, 0, 0, 0};
        zm_hex_header(out, ZFIN, hdr);
        port_.send_at(port_.backend_now() + 50,
                      std::string(reinterpret_cast<const char*>(out.bytes), out.len));
        return;
      }
      got_oo = true;
      if (!after_oo.empty()) port_.send(after_oo);
      return;
    }
    if (w == std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16)) {
      cancelled = true;  // not data, even in the middle of a subpacket
      in_subpacket_ = false;
      return;
    }
    std::size_t i = 0;
    while (i < w.size()) {
      if (in_subpacket_) {
        std::string data;
        int c;
        while (!((c = next(w, i, true)) & 0x100)) data += static_cast<char>(c);
        for (int k = 0; k < (crc32_ ? 4 : 2); ++k) next(w, i, false);
        take_subpacket(data, static_cast<char>(c & 0xFF));
        continue;
      }
      const std::size_t pad = w.find('*', i);
      if (pad == std::string::npos) return;
      i = pad;
      while (i < w.size() && w[i] == '*') ++i;
      if (i + 1 >= w.size() || static_cast<UCHAR>(w[i]) != ZDLE) continue;
      const char kind = w[i + 1];
      i += 2;
      if (kind != 'A' && kind != 'B' && kind != 'C') continue;
      UCHAR b[5];
      if (kind == 'B') {
        for (int k = 0; k < 5; ++k)
          b[k] = static_cast<UCHAR>(std::stoi(w.substr(i + 2 * k, 2), nullptr, 16));
        i += 14;
      } else {
        for (int k = 0; k < 5; ++k) b[k] = static_cast<UCHAR>(next(w, i, false));
        for (int k = 0; k < (kind == 'C' ? 4 : 2); ++k) next(w, i, false);
      }
      crc32_ = kind == 'C';
      headers.push_back(b[0]);
      header_kinds.push_back(kind);
      take_header(b[0], zm_pos(b + 1));
    }
  }

  void take_header(int type, ULONG pos) {
    if (type == ZRQINIT) reply(ZRINIT, 0, flags);
    if (type == ZFILE) in_subpacket_ = in_file_info_ = true;
    if (type == ZDATA) {
      data_positions.push_back(pos);
      if (cancel_on_data) {
        port_.send(std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
        return;
      }
      ignoring_ = pos != files.back().size();
      in_subpacket_ = true;
    }
    if (type == ZEOF && pos == files.back().size()) reply(ZRINIT, 0, flags);
    if (type == ZFIN) reply(ZFIN, 0);
  }

  void take_subpacket(const std::string& data, char end) {
    ends += end;
    if (in_file_info_) {
      in_file_info_ = in_subpacket_ = false;
      files.emplace_back();
      if (skip_first && files.size() == 1) {
        reply(ZSKIP, 0);
        return;
      }
      files.back().assign(resume_at, '?');
      reply(ZRPOS, resume_at);
      return;
    }
    if (end == ZCRCE || end == ZCRCW) in_subpacket_ = false;
    if (ignoring_) return;
    files.back() += data;
    if (on_data) on_data(files.back().size());
    if (ferr_at >= 0 && files.back().size() > static_cast<std::size_t>(ferr_at)) {
      ferr_at = -1;
      ignoring_ = true;
      in_subpacket_ = false;
      reply(ZFERR, static_cast<ULONG>(files.back().size()));
      return;
    }
    if (rpos_at >= 0 && files.back().size() > static_cast<std::size_t>(rpos_at)) {
      files.back().resize(static_cast<std::size_t>(rpos_at));
      rpos_at = -1;
      ignoring_ = true;
      in_subpacket_ = false;  // what follows is hunted through for the next header
      reply(ZRPOS,
            rpos_to >= 0 ? static_cast<ULONG>(rpos_to) : static_cast<ULONG>(files.back().size()));
      return;
    }
    if ((end == ZCRCW && answer_zcrcw) || end == ZCRCQ)
      reply(ZACK, static_cast<ULONG>(files.back().size()));
  }

  FakePort& port_;
  bool in_subpacket_ = false, in_file_info_ = false, crc32_ = false, ignoring_ = false;
};

class ZmodemSend : public ::testing::Test {
 protected:
  void SetUp() override { port_ = &open_fake_com1(p_.fake); }
  void TearDown() override { (void)port_close(com_handle); }
  std::string put(const std::string& name, const std::string& data) {
    dir_.write(name, data);
    return dir_.path(name);
  }
  USHORT send(const std::vector<std::string>& paths) {
    std::vector<const char*> args = c_strings(paths);
    return zmodem_send(args.data(), static_cast<int>(args.size()));
  }
  FakePlatform p_;
  FakePort* port_ = nullptr;
  TempDir dir_;
};

TEST_F(ZmodemSend, StreamsABatchWithCrc32AndEndsWithZfinAndOO) {
  const std::string a = random_bytes(10 * 1024 + 3, 1), b = random_bytes(0, 2);
  ScriptedReceiver r(*port_);
  EXPECT_EQ(send({put("a.bin", a), put("b.bin", b)}), 0);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files[0] == a);
  EXPECT_TRUE(r.files[1] == b);
  EXPECT_EQ(port_->written.substr(0, 3), "rz\r");
  // The ZFILE's information, then streamed data: ZCRCG to the last, which is ZCRCE.
  EXPECT_EQ(r.ends.substr(0, 12), "k" + std::string(10, 'i') + "h");
  EXPECT_EQ(r.header_kinds[1], 'C');
  EXPECT_TRUE(r.got_oo);
  EXPECT_EQ(r.headers.back(), ZFIN);
}

TEST_F(ZmodemSend, TheReceiversWindowIsKeptWithZcrcwAndCrc16WhenItHasNoCrc32) {
  const std::string a = random_bytes(9 * 1024, 3);
  ScriptedReceiver r(*port_);
  r.window = 4096;
  r.flags = CANFDX | CANOVIO;
  EXPECT_EQ(send({put("a.bin", a)}), 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0] == a);
  // Four subpackets a frame at most, each frame ended by ZCRCW and a new ZDATA.
  EXPECT_EQ(r.ends,
            "k"
            "iiik"
            "iiik"
            "i"
            "h");
  EXPECT_EQ(r.data_positions, (std::vector<ULONG>{0, 4096, 8192}));
  for (char k : r.header_kinds) EXPECT_TRUE(k == 'A' || k == 'B') << k;
}

TEST_F(ZmodemSend, AZrposInMidStreamSendsAgainFromThere) {
  const std::string a = random_bytes(20 * 1024, 4);
  ScriptedReceiver r(*port_);
  r.rpos_at = 5000;
  EXPECT_EQ(send({put("a.bin", a)}), 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0] == a);
  EXPECT_EQ(r.data_positions, (std::vector<ULONG>{0, 5000}));
}

TEST_F(ZmodemSend, AResumeStartsAtTheOffsetTheReceiverAsks) {
  const std::string a = random_bytes(8000, 5);
  ScriptedReceiver r(*port_);
  r.resume_at = 3000;
  EXPECT_EQ(send({put("a.bin", a)}), 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0].substr(3000) == a.substr(3000));
  EXPECT_EQ(r.data_positions, (std::vector<ULONG>{3000}));
  EXPECT_NE(p_.fake.out.find("Resuming"), std::string::npos);
}

TEST_F(ZmodemSend, ASkippedFileIsPassedOverAndTheNextGoes) {
  const std::string b = random_bytes(100, 6);
  ScriptedReceiver r(*port_);
  r.skip_first = true;
  EXPECT_EQ(send({put("a.bin", "aaa"), put("b.bin", b)}), 0);
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files[1] == b);
  EXPECT_NE(p_.fake.out.find("a.bin skipped by the receiver"), std::string::npos);
}

TEST_F(ZmodemSend, EscctlEscapesEveryControlCharacterInTheData) {
  std::string every;
  for (int i = 0; i < 4 * 256; ++i) every += static_cast<char>(i & 0xFF);
  ScriptedReceiver r(*port_);
  r.flags = CANFDX | CANOVIO | CANFC32 | ESCCTL;
  EXPECT_EQ(send({put("a.bin", every)}), 0);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_TRUE(r.files[0] == every);
  for (char c : r.raw_data) {
    const auto u = static_cast<UCHAR>(c);
    EXPECT_TRUE((u & 0x60) != 0 || u == ZDLE) << static_cast<int>(u);
  }
}

TEST_F(ZmodemSend, TheReceiversCancelEndsIt) {
  ScriptedReceiver r(*port_);
  r.cancel_on_data = true;
  EXPECT_EQ(send({put("a.bin", random_bytes(5000, 7))}), 1);
  EXPECT_NE(p_.fake.out.find("Received CAN"), std::string::npos);
}

TEST_F(ZmodemSend, EscWhileTheReceiverIsAwaitedCancelsWithinATenthOfASecond) {
  ScriptedReceiver r(*port_);
  r.window = 2048;
  r.answer_zcrcw = false;  // the window's ZACK never comes
  p_.fake.type_key(0x1B, 1, 2000);
  EXPECT_EQ(send({put("a.bin", random_bytes(5000, 8))}), 1);
  EXPECT_LE(p_.fake.now, 2100u);
  const std::string& w = port_->written;
  EXPECT_EQ(w.substr(w.size() - 16),
            std::string(reinterpret_cast<const char*>(zm_cancel_sequence), 16));
  EXPECT_NE(p_.fake.out.find("Send aborted."), std::string::npos);
}

TEST_F(ZmodemSend, NoReceiverIsAskedTenTimesTenSecondsApartThenGivenUp) {
  EXPECT_EQ(send({put("a.bin", "x")}), 1);
  std::size_t asks = 0;
  for (std::size_t at = 0; (at = port_->written.find("**\x18"
                                                     "B00",
                                                     at)) != std::string::npos;
       ++at)
    ++asks;
  EXPECT_EQ(asks, static_cast<std::size_t>(ZM_MAX_TRIES));
  EXPECT_EQ(p_.fake.now, static_cast<unsigned long long>(ZM_MAX_TRIES) * ZM_ANSWER_TICKS * 100);
  EXPECT_NE(p_.fake.out.find("Error: the receiver did not start"), std::string::npos);
}

TEST_F(ZmodemSend, AFileThatCannotBeOpenedStopsItBeforeThePort) {
  EXPECT_EQ(send({dir_.path("missing.bin")}), 1);
  EXPECT_EQ(port_->written, "");
  EXPECT_NE(p_.fake.out.find("Error Opening file"), std::string::npos);
}

// A file that grows or shrinks while it goes is never reported whole: the send
// stops at the first byte past the length it announced, or at an end before it.
TEST_F(ZmodemSend, AFileThatChangesWhileItIsSentFails) {
  const struct {
    const char* name;
    std::uintmax_t new_size;
  } cases[] = {{"grown", 709600}, {"truncated", 50000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = put(std::string(c.name) + ".bin", random_bytes(409600, 21));
    ScriptedReceiver r(*port_);
    bool changed = false;
    r.on_data = [&](std::size_t got) {
      if (changed || got < 100000) return;
      changed = true;
      std::filesystem::resize_file(path, c.new_size);
    };
    p_.fake.out.clear();
    EXPECT_EQ(send({path}), 1);
    EXPECT_NE(p_.fake.out.find("File changed while it was sent: " + path), std::string::npos)
        << p_.fake.out;
    EXPECT_EQ(p_.fake.out.find("sent whole"), std::string::npos) << p_.fake.out;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_LE(r.files[0].size(), 409600u);
    EXPECT_TRUE(r.cancelled);
  }
}

// A receiver's ZRPOS past the end, at the start or in mid-stream, is refused: the
// file fails and nothing says it went whole.
TEST_F(ZmodemSend, APositionPastTheEndIsRefused) {
  const struct {
    const char* name;
    ULONG resume_at;
    long rpos_at;
  } cases[] = {{"at the start", 999999, -1}, {"in mid-stream", 0, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReceiver r(*port_);
    r.resume_at = c.resume_at;
    r.rpos_at = c.rpos_at;
    r.rpos_to = 999999;
    p_.fake.out.clear();
    const std::string path = put("a.bin", random_bytes(100000, 22));
    EXPECT_EQ(send({path}), 1);
    EXPECT_NE(p_.fake.out.find("The receiver asked for a place past the end of the file: " + path),
              std::string::npos)
        << p_.fake.out;
    EXPECT_EQ(p_.fake.out.find("sent whole"), std::string::npos) << p_.fake.out;
    EXPECT_EQ(p_.fake.out.find("Resuming"), std::string::npos) << p_.fake.out;
  }
}

// The receiver's ZFERR ends the file at once with its word, rather than ten more
// tries of the data and the end.
TEST_F(ZmodemSend, TheReceiversFileErrorEndsTheFileAtOnce) {
  ScriptedReceiver r(*port_);
  r.ferr_at = 4096;
  const std::string path = put("a.bin", random_bytes(64 * 1024, 23));
  EXPECT_EQ(send({path}), 1);
  EXPECT_NE(p_.fake.out.find("The receiver could not write the file: " + path), std::string::npos)
      << p_.fake.out;
  EXPECT_EQ(p_.fake.out.find("sent whole"), std::string::npos);
  std::size_t zdata = 0, zeof = 0;
  for (int h : r.headers) zdata += h == ZDATA, zeof += h == ZEOF;
  EXPECT_EQ(zdata, 1u);
  EXPECT_EQ(zeof, 0u);
  EXPECT_LT(p_.fake.now, 1000u);
}

// On a line that damages, a receiver that did not read our "OO" whole sends its
// ZFIN again: it is answered and taken by the send, not left to be shown as
// text, and the host's text after it is shown.
TEST_F(ZmodemSend, TheReceiversClosingHeaderAgainIsTakenAndTheHostsTextShown) {
  ScriptedReceiver r(*port_);
  r.rpos_at = 1000;  // the line damaged a subpacket
  r.damaged_oo = 2;
  r.after_oo = "\r\nhost$ ";
  EXPECT_EQ(send({put("a.bin", random_bytes(3000, 24))}), 0);
  EXPECT_TRUE(r.got_oo);
  EXPECT_EQ(r.oo_count, 3);
  EXPECT_EQ(port_->pending(), 0u) << "left for the terminal to show";
  bool shown = false;
  for (int row = 0; row < 25; ++row)
    shown |= screen_row_text(row).find("host$") != std::string::npos;
  EXPECT_TRUE(shown);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(screen_row_text(row).find("B08"), std::string::npos);
}

}  // namespace
