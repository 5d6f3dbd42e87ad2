// A serial port on a serial server, reached over TCP: rfc2217://HOST:PORT speaks
// telnet with the COM-PORT-OPTION, so the line settings, flow control and DTR/RTS
// are sent to the server; tcp://HOST:PORT carries the bytes as they are and
// accepts every setting without sending it (as a pseudo-terminal does), and so
// does unix:PATH, a UNIX stream socket (see unix_socket.hpp).
#pragma once

#include <memory>

#include "platform/seam/backend.hpp"

// How long a connect may take, and how long a setting waits for the server's
// answer before it counts as taken (ser2net in front of a pseudo-terminal never
// answers the DTR and RTS requests).
inline constexpr long NET_CONNECT_TIMEOUT_MS = 5000;
inline constexpr long NET_ANSWER_TIMEOUT_MS = 500;

// Connects to the server that name (see net_name.hpp) denotes, waiting at most
// NET_CONNECT_TIMEOUT_MS (less when the calling thread is asked to stop). On
// failure returns null with *error ERROR_FILE_NOT_FOUND (not such a name, or the
// host is unknown) or ERROR_OPEN_FAILED (no connection; for unix:PATH no socket
// there yet or nobody listening on it; ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE
// or ERROR_GEN_FAILURE for a unix:PATH that no server can make good), and notes the reason in
// words ("rfc2217://host:2217: Connection refused", see port_schemes.hpp).
//
// The port keeps the contract of every Port: a read waits at most its time-out
// and returns early when the calling thread is asked to stop or the port shut;
// a wait for input (Port::wait_input) takes nothing that a read would return, but
// acts on the server's telnet commands meanwhile (negotiation, notices, answers to
// a setting), and commands alone do not end it;
// a connection that the server closes or that breaks is a vanished device
// (ERROR_READ_FAULT after the read's time-out, COMSTATUS_DEVICE_GONE). A setting
// that the server answers with another value is refused: ERROR_INVALID_PARAMETER
// (the rate, the line, the flow control) or ERROR_GEN_FAILURE (DTR, RTS); a server
// that refuses the COM-PORT-OPTION refuses every setting with ERROR_GEN_FAILURE.
// Any thread.
std::unique_ptr<Port> open_net_port(const char* name, USHORT* error);
