// A command's take-over of the port: the line's settings saved, the command's own
// put on, and the saved ones given back when it ends, in one order for every
// command (the timing and flow control first, the character format after).
#pragma once

#include <optional>
#include <system_error>

#include "platform/serial_port.hpp"

// What a command puts on the port while it has it.
struct PortUse {
  PortTiming timing;                 // how its reads and writes wait
  std::optional<LineFormat> format;  // its own character format (8N1), or the line's
  std::optional<Flow> flow;          // its own flow control (none), or the line's
};

// The settings a transfer puts on: 8N1, DTR and RTS as they are, no flow control.
[[nodiscard]] inline PortUse transfer_use(PortTiming timing) {
  return {timing, FORMAT_8N1, Flow::NONE};
}

// What giving the port back met: the timing or flow control refused, the format
// refused (each empty when it went back).
struct [[nodiscard]] PortGivenBack {
  std::error_code control;
  std::error_code format;
};

// Holds the port's settings for one command, from its construction to give_back()
// or its end. Not copied; the thread that made it (the keyboard thread, holding
// the port's owner) calls its members.
class PortTakeover {
 public:
  // Saves port's timing and line settings and puts use on (timing, then flow, then
  // format, each only where use has its own).
  PortTakeover(PortHandle port, const PortUse& use);
  // Gives the port back if give_back() has not.
  ~PortTakeover();
  PortTakeover(const PortTakeover&) = delete;
  PortTakeover& operator=(const PortTakeover&) = delete;

  // Changes the command's read mode and time-out; asks the port only when they
  // change.
  void set_read_mode(ReadMode mode);
  void set_read_timeout(Millis timeout);
  // The command's timing in force.
  [[nodiscard]] const PortTiming& timing() const { return use_.timing; }
  // The settings the port had when it was taken over.
  [[nodiscard]] const PortTiming& saved_timing() const { return saved_timing_; }

  // Puts the saved settings back (the timing and flow control, then the format),
  // once; later calls do nothing and report nothing.
  PortGivenBack give_back();

 private:
  void put_timing();

  PortHandle port_;
  PortUse use_;
  PortTiming saved_timing_;
  LineSettings saved_line_;
  bool given_back_ = false;
};
