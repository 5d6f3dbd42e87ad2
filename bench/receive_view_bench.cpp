// The port-to-screen path with the receive view's mapping and timestamps: 1 MiB
// of text lines from the fake port through the receive round into the screen
// model, against the round's former direct teletype write.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_text.hpp"
#include "keys/zmodem_auto.hpp"
#include "line/shared_state.hpp"
#include "options/session_options.hpp"
#include "platform/console.hpp"
#include "platform/fake/fake_backend.hpp"
#include "receive/capture_file.hpp"
#include "receive/receive_loop.hpp"
#include "receive/receive_view.hpp"
#include "session/share_server.hpp"

namespace {

enum Mode { DIRECT, VIEW_OFF, LF_CRLF, TIMESTAMPS };

void BM_PortToScreen(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  FakePlatform p;
  FakePort& port = p.fake.add_port("COM1");
  com_handle = port_open("COM1").value;
  capture_state.on = false;
  reset_session_options();
  if (mode == LF_CRLF) take_lf_crlf_option(nullptr);
  if (mode == TIMESTAMPS) take_timestamp_option(nullptr);
  receive_view_reset();
  receive_hooks = ReceiveHooks{share_received, zmodem_watch};  // as the program sets them
  const std::string text = text_lines(1 << 20);
  unsigned char buf[RECEIVE_BUFFER_SIZE];
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    // In the pieces the round reads, so the fake's queue costs little.
    for (std::size_t at = 0; at < text.size(); at += RECEIVE_BUFFER_SIZE)
      port.send(std::string_view(text).substr(at, RECEIVE_BUFFER_SIZE));
    state.ResumeTiming();
    while (port.pending() > 0) {
      if (mode == DIRECT) {
        // The round as it was: the read, then one teletype write.
        port_owner.take();
        const auto got = static_cast<USHORT>(port_read(com_handle, buf).count);
        console_tty(std::string_view(reinterpret_cast<const char*>(buf), got));
        port_owner.give_back();
      } else {
        com_receive_once();
      }
    }
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
  reset_session_options();
  (void)port_close(com_handle);
}
BENCHMARK(BM_PortToScreen)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("mode")
    ->Arg(DIRECT)
    ->Arg(VIEW_OFF)
    ->Arg(LF_CRLF)
    ->Arg(TIMESTAMPS);

}  // namespace

BENCHMARK_MAIN();
