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
// failure returns null with *error ENOENT (not such a name, or the host is
// unknown) or the connect's errno (ECONNREFUSED, ETIMEDOUT ...; for unix:PATH
// ENOENT or ECONNREFUSED while no socket is there or nobody listens on it, which
// the failure's kind NO_SERVER tells), and notes the reason in words
// ("rfc2217://host:2217: Connection refused", see port_schemes.hpp).
//
// The port keeps the contract of every Port: a read waits at most its time-out
// and returns early when the calling thread is asked to stop or the port shut;
// a wait for input (Port::wait_input) takes nothing that a read would return, but
// acts on the server's telnet commands meanwhile (negotiation, notices, answers to
// a setting), and commands alone do not end it;
// a connection that the server closes or that breaks is a vanished device (EIO
// after the read's time-out, PortStatus::gone). A setting that the server answers
// with another value is refused: EINVAL (the rate, the format, the flow control)
// or EIO (DTR, RTS); a server that refuses the COM-PORT-OPTION refuses every
// setting (EPROTO; ETIMEDOUT when it never answers it; ENOTCONN once the
// connection is lost). Any thread.
std::unique_ptr<Port> open_net_port(const char* name, std::error_code* error);
