#include "platform/dos_port.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/seam/backend.hpp"
#include "platform/seam/thread_state.hpp"

namespace {

constexpr DCBINFO DEFAULT_DCB = {100, 100, 0x01, 0x40, 0x04, 0, 0, 0x11, 0x13};

// A serial driver's transmit queue: an upload's 64-byte asynchronous writes are
// copied into it and reach the kernel in writes of many KiB, which cost it far
// less per byte than one small write each.
constexpr std::size_t TX_QUEUE_SIZE = 65536;
// The queue is written to the device by the writing thread itself each time this
// much has gathered, and a full queue is emptied this far before the write that
// found it full goes in: the data stays in that thread's cache (no hand-over to
// another core for each chunk), and one system call moves many KiB.
constexpr std::size_t GATHER_BYTES = 32768;
// The worker writes what is left once no asynchronous write has come for this
// long (a file's last bytes), ...
constexpr long GATHER_MS = 2;
// ... and looks again this often while the device takes nothing.
constexpr long WRITE_SLICE_MS = 100;

struct Handle {
  bool is_port = true;         // every handle is a port (files: platform/file.hpp)
  bool is_device = true;       // as the first Port said (the fake is none)
  bool may_return = true;      // whether its name can bring the device that went back (mu)
  unsigned port_changes = 0;   // counts the device's goings and comings back (mu)
  std::string way_in;          // what the device that went said of the way to it (mu)
  std::string name;            // as the user gave it: a reopen goes by it
  std::string shown;           // the device as a user knows it (its path)
  std::mutex mu;               // guards port, the settings, the lost state and the async state
  std::shared_ptr<Port> port;  // null while the device is gone
  DCBINFO dcb = DEFAULT_DCB;
  LINECONTROL line = {8, 0, 0, 0};
  // The settings made since the open, put on the device again by a reopen.
  bool rate_set = false, line_set = false, modem_set = false, dcb_set = false;
  unsigned settings_made = 0;  // counts the settings above, so a reopen sees one made meanwhile
  ULONG rate = 0;
  UCHAR modem_lines = 0;   // DTR (0x01) and RTS (0x02) as last asked for
  bool rs485_set = false;  // RS-485 mode taken by the device, put on again by a reopen
  Rs485Mode rs485;
  bool closed = false;
  std::condition_variable lost_cv;  // a wait on a lost port; woken by the close
  std::condition_variable async_cv;
  bool async_stop = false;
  // The transmit queue of a device port (a ring of TX_QUEUE_SIZE, made at the
  // first asynchronous write): asynchronous writes are copied into it and handed
  // to the kernel in large writes. Guarded by mu, except the bytes being written,
  // which no one else touches meanwhile.
  std::vector<UCHAR> tx;
  std::size_t tx_head = 0, tx_count = 0;
  std::size_t tx_writing = 0;       // bytes from tx_head being written now (one writer at a time)
  bool tx_drop_writing = false;     // ... and that were discarded meanwhile
  bool tx_stalled = false;          // a write without waiting found the device full
  unsigned long long tx_added = 0;  // asynchronous writes put into the queue, counted
  int tx_waiters = 0;               // threads waiting for the queue to move
  USHORT tx_error = 0;              // a failure the queue met, told by the next write
  std::thread worker;
};

constexpr std::size_t MAX_HANDLES = 64;
std::mutex table_mu;
std::array<std::shared_ptr<Handle>, MAX_HANDLES> table;
// Counts the table's changes (under table_mu), so a thread may keep the handle it
// found last until the table changes.
std::atomic<unsigned long> table_changes{0};

std::shared_ptr<Handle> lookup(HFILE h) {
  if (h == 0 || h > MAX_HANDLES) return nullptr;
  std::lock_guard<std::mutex> g(table_mu);
  return table[h - 1];
}

USHORT store(std::shared_ptr<Handle> handle, HFILE* out) {
  std::lock_guard<std::mutex> g(table_mu);
  for (std::size_t i = 0; i < MAX_HANDLES; ++i) {
    if (!table[i]) {
      table[i] = std::move(handle);
      ++table_changes;
      *out = static_cast<HFILE>(i + 1);
      return NO_ERROR;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

long ms_of(USHORT hundredths) {
  return static_cast<long>(hundredths) * 10;
}

std::shared_ptr<Port> current_port(Handle& h) {
  std::lock_guard<std::mutex> g(h.mu);
  return h.port;
}

// After a failed call: when the device reports itself gone, the handle lets go of
// it at once. Closing it frees the device's name, so a USB adapter plugged in
// again comes back under the same one (and a pty's number is free for the next
// terminal made, which is never taken for the one that went: see port_reopen);
// the calls still blocked on it are woken.
void drop_if_gone(Handle& h, const std::shared_ptr<Port>& p) {
  UCHAR status = 0;
  if (p->get_status(&status) != NO_ERROR || !(status & COMSTATUS_DEVICE_GONE)) return;
  {
    std::lock_guard<std::mutex> g(h.mu);
    if (h.port == p) {
      h.port.reset();
      h.may_return = p->may_return();
      h.way_in = p->way_in();
      ++h.port_changes;
    }
    h.lost_cv.notify_all();  // a wait for the lines' change
  }
  p->shut();
}

// A read of a port whose device has gone: nothing arrives, and the read time-out
// passes before the error, as on a vanished device.
USHORT lost_read(Handle& h, long timeout_ms) {
  if (timeout_ms > 0) {
    std::unique_lock<std::mutex> lk(h.mu);
    note_waiting_on(&h.lost_cv, &h.mu);
    backend().wait(lk, h.lost_cv, timeout_ms, [&] { return h.closed || stop_requested_here(); });
    note_waiting_on(nullptr, nullptr);
  }
  return ERROR_READ_FAULT;
}

// Reads as the DCB says, or with now what has arrived without waiting.
USHORT port_read(Handle& h, UCHAR* buf, USHORT count, USHORT* got_out, bool now = false) {
  DCBINFO dcb;
  {
    std::lock_guard<std::mutex> g(h.mu);
    dcb = h.dcb;
  }
  const long timeout = ms_of(dcb.usReadTimeout);
  const UCHAR mode = now ? MODE_NOWAIT_READ_TIMEOUT : dcb.fbTimeout & MODE_READ_TIMEOUT_MASK;
  std::shared_ptr<Port> port = current_port(h);
  if (!port) return lost_read(h, mode == MODE_NOWAIT_READ_TIMEOUT ? 0 : timeout);
  std::size_t total = 0;
  USHORT rc = NO_ERROR;
  if (mode == MODE_NOWAIT_READ_TIMEOUT || mode == MODE_WAIT_READ_TIMEOUT) {
    rc = port->read_some(buf, count, mode == MODE_NOWAIT_READ_TIMEOUT ? 0 : timeout, &total);
  } else {
    while (total < count && !stop_requested_here()) {
      std::size_t got = 0;
      rc = port->read_some(buf + total, count - total, timeout, &got);
      total += got;
      if (rc != NO_ERROR || got == 0) break;
    }
  }
  *got_out = static_cast<USHORT>(total);
  if (rc != NO_ERROR) drop_if_gone(h, port);
  return rc;
}

constexpr long DCB_WRITE_TIMEOUT = -2;  // port_write's time-out: the DCB's

USHORT port_write(Handle& h, const UCHAR* buf, USHORT count, USHORT* put_out,
                  long timeout = DCB_WRITE_TIMEOUT) {
  if (timeout == DCB_WRITE_TIMEOUT) {
    std::lock_guard<std::mutex> g(h.mu);
    timeout = (h.dcb.fbTimeout & MODE_NO_WRITE_TIMEOUT) ? -1 : ms_of(h.dcb.usWriteTimeout);
  }
  std::shared_ptr<Port> port = current_port(h);
  if (!port) return ERROR_WRITE_FAULT;  // nothing can go out until the device is back
  std::size_t total = 0;
  USHORT rc = NO_ERROR;
  while (total < count && !stop_requested_here()) {
    std::size_t put = 0;
    rc = port->write_some(buf + total, count - total, timeout, &put);
    total += put;
    if (rc != NO_ERROR || put == 0) break;
  }
  *put_out = static_cast<USHORT>(total);
  if (rc != NO_ERROR) drop_if_gone(h, port);
  return rc;
}

// Copies what fits of buf into the transmit queue (mu held); returns the count.
std::size_t tx_append(Handle& h, const UCHAR* buf, std::size_t n) {
  const std::size_t k = std::min(n, TX_QUEUE_SIZE - h.tx_count);
  std::size_t at = (h.tx_head + h.tx_count) % TX_QUEUE_SIZE;
  for (std::size_t done = 0; done < k;) {
    const std::size_t piece = std::min(k - done, TX_QUEUE_SIZE - at);
    std::memcpy(h.tx.data() + at, buf + done, piece);
    done += piece;
    at = (at + piece) % TX_QUEUE_SIZE;
  }
  h.tx_count += k;
  return k;
}

// Hands the queue's first piece (as much as lies in one piece of the ring) to the
// device, waiting up to wait_ms for it to take something (mu held through lk,
// released during the write). A device that fails drops the queue and fails the
// next asynchronous write (tx_error). Returns the bytes it took.
std::size_t write_piece(Handle& h, std::unique_lock<std::mutex>& lk, long wait_ms) {
  const UCHAR* from = h.tx.data() + h.tx_head;
  const std::size_t n = std::min(h.tx_count, TX_QUEUE_SIZE - h.tx_head);
  h.tx_writing = n;
  std::shared_ptr<Port> port = h.port;
  lk.unlock();
  std::size_t put = 0;
  const USHORT rc = port ? port->write_some(from, n, wait_ms, &put) : ERROR_WRITE_FAULT;
  if (rc != NO_ERROR && port) drop_if_gone(h, port);
  lk.lock();
  const std::size_t done = h.tx_drop_writing ? n : put;
  h.tx_head = (h.tx_head + done) % TX_QUEUE_SIZE;
  h.tx_count -= done;
  h.tx_writing = 0;
  h.tx_drop_writing = false;
  if (rc != NO_ERROR) {
    h.tx_error = rc;
    h.tx_head = h.tx_count = 0;
  }
  if (h.tx_waiters > 0) h.async_cv.notify_all();
  return put;
}

// Puts what fits of count bytes into a queue that is full (mu held), writing the
// device from here meanwhile, as a driver's queue waits for its line: once the
// queue is down to TX_QUEUE_SIZE - GATHER_BYTES (a fast device), or once the bytes
// fit and WRITE_SLICE_MS have passed (a slow line: the caller polls its Esc that
// often). Gives up once the device has taken nothing for WRITE_SLICE_MS, so the
// caller can poll its Esc and write the rest again, or has failed. Returns the
// bytes put in.
std::size_t put_into_full_queue(Handle& h, std::unique_lock<std::mutex>& lk, const UCHAR* buf,
                                std::size_t count) {
  const unsigned long long began = backend().now_ms();
  unsigned long long moved_at = began;
  for (;;) {
    const std::size_t room = TX_QUEUE_SIZE - h.tx_count;
    const bool a_while =
        backend().now_ms() - began >= static_cast<unsigned long long>(WRITE_SLICE_MS);
    if (room >= GATHER_BYTES || (room >= count && a_while)) return tx_append(h, buf, count);
    if (h.closed || stop_requested_here()) return 0;
    if (h.tx_writing == 0) {
      if (write_piece(h, lk, WRITE_SLICE_MS) > 0) moved_at = backend().now_ms();
      if (h.tx_error != 0) return 0;
    } else {
      ++h.tx_waiters;  // the worker is writing
      backend().wait(lk, h.async_cv, WRITE_SLICE_MS, [&] { return h.tx_writing == 0 || h.closed; });
      --h.tx_waiters;
    }
    h.tx_stalled = false;  // the device has been waited for
    if (backend().now_ms() - moved_at >= static_cast<unsigned long long>(WRITE_SLICE_MS)) return 0;
  }
}

// The port's writer for what the asynchronous writes leave: once the queue has
// had nothing new for GATHER_MS it hands the rest to the device, and goes on for
// as long as the device takes nothing (the queue keeps the bytes, as a driver's
// does) until the queue is empty.
void async_worker(Handle* h) {
  std::unique_lock<std::mutex> lk(h->mu);
  for (;;) {
    ++h->tx_waiters;  // a write going on when the queue fills up wakes it as it ends
    h->async_cv.wait(lk, [&] { return (h->tx_count > 0 && h->tx_writing == 0) || h->async_stop; });
    --h->tx_waiters;
    for (;;) {
      const unsigned long long seen = h->tx_added;
      backend().wait(lk, h->async_cv, GATHER_MS, [&] { return h->async_stop; });
      if (h->async_stop) return;
      if (h->tx_added == seen) break;
    }
    if (h->tx_count == 0 || h->tx_writing != 0) continue;
    if (write_piece(*h, lk, WRITE_SLICE_MS) > 0) h->tx_stalled = false;
  }
}

// Before a plain write goes out, what the queue holds goes first, so bytes leave
// in the order they were written. Waits while the queue drains; gives up (false)
// once it has not moved for the write time-out, or the port is closed.
bool wait_queue_drained(Handle& h) {
  std::unique_lock<std::mutex> lk(h.mu);
  if (h.tx_count == 0) return true;
  const long timeout = (h.dcb.fbTimeout & MODE_NO_WRITE_TIMEOUT) ? -1 : ms_of(h.dcb.usWriteTimeout);
  for (;;) {
    const std::size_t before = h.tx_count;
    ++h.tx_waiters;
    backend().wait(lk, h.async_cv, timeout, [&] {
      return h.tx_count == 0 || h.tx_count != before || h.closed || stop_requested_here();
    });
    --h.tx_waiters;
    if (h.tx_count == 0) return true;
    if (h.tx_count == before || h.closed || stop_requested_here()) return false;
  }
}

}  // namespace

USHORT DosOpen(const char* name, HFILE* handle, USHORT* action, ULONG /*size*/,
               USHORT /*attribute*/, USHORT flags, USHORT /*mode*/, ULONG /*reserved*/) {
  // Files are opened as File (platform/file.hpp); this opens ports only.
  if ((flags & 0xF0) != OPEN_ACTION_FAIL_IF_NEW) return ERROR_INVALID_PARAMETER;
  USHORT error = ERROR_FILE_NOT_FOUND;
  note_port_failure(PortFailureNote{});
  std::unique_ptr<Port> port = backend().open_port(name, &error);
  if (!port) return error;
  auto h = std::make_shared<Handle>();
  h->is_port = true;
  h->is_device = port->is_device();
  h->name = name;
  h->shown = port->device_path();
  if (h->shown.empty()) h->shown = name;
  h->port = std::move(port);
  const USHORT rc = store(std::move(h), handle);
  if (rc == NO_ERROR) *action = FILE_EXISTED;
  return rc;
}

const char* port_open_detail() {
  static thread_local std::string detail;
  const PortFailureNote& note = last_port_failure();
  detail = note.reason.empty() ? std::string() : note.path + ": " + note.reason;
  return detail.c_str();
}

USHORT DosRead(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read) {
  StopPoints stop;
  *bytes_read = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  return port_read(*h, static_cast<UCHAR*>(buffer), count, bytes_read);
}

USHORT port_read_arrived(HFILE handle, void* buffer, USHORT count, USHORT* bytes_read) {
  StopPoints stop;
  *bytes_read = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  return port_read(*h, static_cast<UCHAR*>(buffer), count, bytes_read, true);
}

USHORT port_wait_input(HFILE handle, long timeout_ms) {
  StopPoints stop;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  std::shared_ptr<Port> port = current_port(*h);
  if (!port) return NO_ERROR;  // the read waits and tells that the device has gone
  return port->wait_input(timeout_ms) ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

USHORT port_set_rs485(HFILE handle, const Rs485Mode& mode) {
  StopPoints stop;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  std::shared_ptr<Port> port = current_port(*h);
  if (!port) return ERROR_GEN_FAILURE;
  const USHORT rc = port->set_rs485(mode);
  if (rc == NO_ERROR) {
    std::lock_guard<std::mutex> g(h->mu);
    h->rs485_set = true;
    h->rs485 = mode;
  }
  return rc;
}

USHORT DosWrite(HFILE handle, const void* buffer, USHORT count, USHORT* bytes_written) {
  StopPoints stop;
  *bytes_written = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!wait_queue_drained(*h)) return NO_ERROR;  // timed out with nothing written
  return port_write(*h, static_cast<const UCHAR*>(buffer), count, bytes_written);
}

USHORT port_write_timed(HFILE handle, const void* buffer, USHORT count, long timeout_ms,
                        USHORT* bytes_written) {
  StopPoints stop;
  *bytes_written = 0;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  if (timeout_ms < 0) timeout_ms = 0;
  {
    // The queue of asynchronous writes goes first, within the same time.
    std::unique_lock<std::mutex> lk(h->mu);
    if (h->tx_count != 0) {
      ++h->tx_waiters;
      backend().wait(lk, h->async_cv, timeout_ms,
                     [&] { return h->tx_count == 0 || h->closed || stop_requested_here(); });
      --h->tx_waiters;
    }
    if (h->tx_count != 0) return NO_ERROR;
  }
  return port_write(*h, static_cast<const UCHAR*>(buffer), count, bytes_written, timeout_ms);
}

USHORT DosWriteAsync(HFILE handle, Event& done, USHORT* rc, const void* buffer, USHORT count,
                     USHORT* bytes_written) {
  StopPoints stop;
  // An upload makes one of these for each 64-byte chunk: the port's handle is
  // kept from one to the next while the table stays as it was. A port's handle
  // holds nothing that its close does not let go of itself, so keeping it a
  // while after a close costs nothing.
  struct Kept {
    HFILE handle = 0;
    unsigned long changes = 0;
    std::shared_ptr<Handle> h;
  };
  static thread_local Kept kept;
  const unsigned long changes = table_changes.load();
  if (kept.handle != handle || kept.changes != changes) {
    kept.h = lookup(handle);
    kept.handle = handle;
    kept.changes = changes;
  }
  Handle* h = kept.h.get();
  if (!h) {
    done.clear();
    return ERROR_INVALID_HANDLE;
  }
  const auto* buf = static_cast<const UCHAR*>(buffer);
  // One lock for the whole write: an upload makes one of these for each chunk.
  std::unique_lock<std::mutex> lk(h->mu);
  if (!h->is_device || !h->port) {
    lk.unlock();
    // The fake device and a port whose device has gone finish the write here,
    // which keeps fake runs deterministic; the done protocol is the same.
    *rc = port_write(*h, buf, count, bytes_written);
    done.clear();
    return NO_ERROR;
  }
  // The write is copied into the transmit queue, as a driver takes it, and is done
  // once it is all there. The queue goes to the device from here each time
  // GATHER_BYTES have gathered, and a write that finds it full waits for room.
  if (h->tx_error != 0) {
    *rc = h->tx_error;
    *bytes_written = 0;
    h->tx_error = 0;
    lk.unlock();
    done.clear();
    return NO_ERROR;
  }
  if (h->tx.empty()) h->tx.resize(TX_QUEUE_SIZE);
  if (!h->worker.joinable()) h->worker = std::thread(async_worker, h);
  const bool was_empty = h->tx_count == 0;
  std::size_t put = tx_append(*h, buf, count);
  if (put < count) put += put_into_full_queue(*h, lk, buf + put, count - put);
  ++h->tx_added;
  // Without waiting: a device that is full is waited for when the queue is.
  if (h->tx_count >= GATHER_BYTES && h->tx_writing == 0 && !h->tx_stalled)
    h->tx_stalled = write_piece(*h, lk, 0) == 0;
  // The worker, which sleeps on an empty queue, takes what is left at the end.
  if (was_empty && h->tx_count > 0) h->async_cv.notify_all();
  *rc = h->tx_error;
  h->tx_error = 0;
  *bytes_written = static_cast<USHORT>(put);
  lk.unlock();
  done.clear();
  return NO_ERROR;
}

USHORT port_discard_output(HFILE handle) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  std::lock_guard<std::mutex> g(h->mu);
  // The piece the worker is writing now is the device's: what the device takes
  // of it goes out, the rest is dropped once the write returns.
  h->tx_count = h->tx_writing;
  h->tx_drop_writing = h->tx_writing != 0;
  if (h->tx_count == 0) h->tx_head = 0;
  h->async_cv.notify_all();
  return NO_ERROR;
}

USHORT DosDevIOCtl(void* data, void* parms, USHORT function, USHORT category, HFILE handle) {
  StopPoints stop;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port || category != IOCTL_ASYNC) return ERROR_BAD_COMMAND;
  std::shared_ptr<Port> port = current_port(*h);
  switch (function) {
    case ASYNC_SETBAUDRATE:
    case ASYNC_EXTSETBAUDRATE: {
      ULONG rate = *static_cast<const USHORT*>(parms);
      if (function == ASYNC_EXTSETBAUDRATE) {
        std::memcpy(&rate, parms, sizeof rate);
        if (rate == 0) return ERROR_INVALID_PARAMETER;
      }
      // While the device is gone a setting is only kept, for the reopen.
      const USHORT rc = port ? port->set_bit_rate(rate) : NO_ERROR;
      if (rc == NO_ERROR) {
        std::lock_guard<std::mutex> g(h->mu);
        h->rate = rate;
        h->rate_set = true;
        ++h->settings_made;
      }
      return rc;
    }
    case ASYNC_SETLINECTRL: {
      LINECONTROL line{};
      std::memcpy(&line, parms, 3);
      if (line.bDataBits < 5 || line.bDataBits > 8 || line.bParity > 4 ||
          (line.bStopBits != 0 && line.bStopBits != 2))
        return ERROR_INVALID_PARAMETER;
      const USHORT rc = port ? port->set_line(line) : NO_ERROR;
      if (rc == NO_ERROR) {
        std::lock_guard<std::mutex> g(h->mu);
        std::memcpy(&h->line, &line, 3);
        h->line_set = true;
        ++h->settings_made;
      }
      return rc;
    }
    case ASYNC_SETMODEMCTRL: {
      const MODEMSTATUS modem = *static_cast<const MODEMSTATUS*>(parms);
      USHORT err = 0;
      const USHORT rc = port ? port->set_modem(modem, &err) : NO_ERROR;
      if (data) *static_cast<USHORT*>(data) = err;
      if (rc == NO_ERROR) {
        std::lock_guard<std::mutex> g(h->mu);
        h->modem_lines =
            static_cast<UCHAR>((h->modem_lines | modem.fbModemOn) & modem.fbModemOff & 0x03);
        h->modem_set = true;
        ++h->settings_made;
      }
      return rc;
    }
    case ASYNC_SETDCBINFO: {
      const DCBINFO dcb = *static_cast<const DCBINFO*>(parms);
      const USHORT rc = port ? port->set_dcb(dcb) : NO_ERROR;
      if (rc == NO_ERROR) {
        std::lock_guard<std::mutex> g(h->mu);
        h->dcb = dcb;
        h->dcb_set = true;
        ++h->settings_made;
      }
      return rc;
    }
    case ASYNC_GETLINECTRL: {
      std::lock_guard<std::mutex> g(h->mu);
      *static_cast<LINECONTROL*>(data) = h->line;
      return NO_ERROR;
    }
    case ASYNC_GETCOMMSTATUS: {
      auto* status = static_cast<UCHAR*>(data);
      if (!port) {
        *status = COMSTATUS_DEVICE_GONE;
        return NO_ERROR;
      }
      const USHORT rc = port->get_status(status);
      if (rc == NO_ERROR && (*status & COMSTATUS_DEVICE_GONE)) drop_if_gone(*h, port);
      return rc;
    }
    case ASYNC_GETDCBINFO: {
      std::lock_guard<std::mutex> g(h->mu);
      *static_cast<DCBINFO*>(data) = h->dcb;
      return NO_ERROR;
    }
    case ASYNC_SETBREAKON:
    case ASYNC_SETBREAKOFF: {
      if (data) *static_cast<USHORT*>(data) = 0;
      if (!port) return ERROR_GEN_FAILURE;  // a break is on the line now or never
      const bool on = function == ASYNC_SETBREAKON;
      const USHORT rc = port->set_break(on);
      if (rc == NO_ERROR) {
        std::lock_guard<std::mutex> g(h->mu);
        h->line.fTransBreak = on ? 1 : 0;
      }
      return rc;
    }
    case ASYNC_GETMODEMOUTPUT: {
      if (port && !port->controls_lines()) return ERROR_NOT_SUPPORTED;
      std::lock_guard<std::mutex> g(h->mu);
      *static_cast<UCHAR*>(data) = h->modem_lines;
      return NO_ERROR;
    }
    case ASYNC_GETMODEMINPUT: {
      *static_cast<UCHAR*>(data) = 0;
      if (!port) return NO_ERROR;  // nothing is known of a device that has gone
      return port->get_modem_input(static_cast<UCHAR*>(data));
    }
    default:
      return ERROR_BAD_COMMAND;
  }
}

namespace {

// Puts the settings made since the open on a freshly opened device, in the order
// the line set-up makes them; *made tells which settings they were.
USHORT apply_settings(Handle& h, Port& port, unsigned* made) {
  bool rate_set, line_set, modem_set, dcb_set;
  ULONG rate;
  LINECONTROL line;
  UCHAR lines;
  DCBINFO dcb;
  {
    std::lock_guard<std::mutex> g(h.mu);
    rate_set = h.rate_set, line_set = h.line_set, modem_set = h.modem_set, dcb_set = h.dcb_set;
    rate = h.rate, line = h.line, lines = h.modem_lines, dcb = h.dcb;
    *made = h.settings_made;
  }
  USHORT rc = NO_ERROR;
  if (rate_set) rc = port.set_bit_rate(rate);
  if (rc == NO_ERROR && line_set) rc = port.set_line(line);
  if (rc == NO_ERROR && modem_set) {
    USHORT err = 0;
    rc = port.set_modem(MODEMSTATUS{lines, static_cast<UCHAR>(0xFC | lines)}, &err);
  }
  if (rc == NO_ERROR && dcb_set) rc = port.set_dcb(dcb);
  return rc;
}

}  // namespace

USHORT port_reopen(HFILE handle) {
  StopPoints stop;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  if (current_port(*h)) return NO_ERROR;
  bool may_return;
  std::string way_in;
  {
    std::lock_guard<std::mutex> g(h->mu);
    may_return = h->may_return;
    way_in = h->way_in;
  }
  if (!may_return) {
    PortFailureNote gone;
    gone.kind = PORT_FAILURE_GONE_FOR_GOOD;
    gone.path = h->shown;
    note_port_failure(gone);
    return ERROR_ACCESS_DENIED;
  }
  USHORT error = ERROR_FILE_NOT_FOUND;
  std::shared_ptr<Port> port = backend().reopen_port(h->name.c_str(), way_in, &error);
  if (!port) return error;
  // The reopen runs without the caller's port lock, so a command may change a
  // setting meanwhile (kept only, while there is no device): then they are all
  // put on again.
  for (;;) {
    unsigned made = 0;
    USHORT rc = apply_settings(*h, *port, &made);
    if (rc == NO_ERROR && h->rs485_set) rc = port->set_rs485(h->rs485);
    if (rc != NO_ERROR) {
      port->shut();
      return rc;
    }
    std::lock_guard<std::mutex> g(h->mu);
    if (h->closed) return ERROR_INVALID_HANDLE;
    if (h->settings_made != made) continue;
    h->port = std::move(port);
    h->tx_error = 0;  // the failure of the device that went
    ++h->port_changes;
    h->lost_cv.notify_all();
    return NO_ERROR;
  }
}

USHORT port_wait_lines(HFILE handle, long timeout_ms) {
  StopPoints stop;
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  unsigned changes;
  {
    std::lock_guard<std::mutex> g(h->mu);
    changes = h->port_changes;
  }
  if (std::shared_ptr<Port> port = current_port(*h)) {
    const USHORT rc = port->wait_modem_change(timeout_ms);
    if (rc != ERROR_NOT_SUPPORTED) return rc;
    UCHAR lines = 0;
    if (port->get_modem_input(&lines) == NO_ERROR) return ERROR_NOT_SUPPORTED;  // to be read
  }
  // Lines that cannot be read (a pseudo-terminal, raw TCP), or none while the
  // device is away: only the device's going or coming back changes them. The
  // wait holds no reference to the device, which is let go at once when it goes.
  std::unique_lock<std::mutex> lk(h->mu);
  note_waiting_on(&h->lost_cv, &h->mu);
  const bool changed = backend().wait(lk, h->lost_cv, timeout_ms, [&] {
    return h->port_changes != changes || h->closed || stop_requested_here();
  });
  note_waiting_on(nullptr, nullptr);
  return changed && !stop_requested_here() ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

USHORT port_device_name(HFILE handle, char* name, std::size_t size) {
  std::shared_ptr<Handle> h = lookup(handle);
  if (!h || size == 0) return ERROR_INVALID_HANDLE;
  if (!h->is_port) return ERROR_BAD_COMMAND;
  const std::size_t n = std::min(size - 1, h->shown.size());
  std::memcpy(name, h->shown.data(), n);
  name[n] = '\0';
  return NO_ERROR;
}

USHORT DosClose(HFILE handle) {
  std::shared_ptr<Handle> h;
  {
    std::lock_guard<std::mutex> g(table_mu);
    if (handle == 0 || handle > MAX_HANDLES || !table[handle - 1]) return ERROR_INVALID_HANDLE;
    h = std::move(table[handle - 1]);
    ++table_changes;
  }
  if (h->is_port) {
    std::shared_ptr<Port> port;
    {
      std::lock_guard<std::mutex> g(h->mu);
      h->closed = true;
      port = std::move(h->port);
      h->lost_cv.notify_all();
    }
    if (port) port->shut();
    {
      std::lock_guard<std::mutex> g(h->mu);
      h->async_stop = true;
      h->async_cv.notify_all();
    }
    if (h->worker.joinable()) h->worker.join();
  }
  return NO_ERROR;
}

const char* error_text(USHORT error) {
  int e = EIO;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      e = ENOENT;
      break;
    case ERROR_PATH_NOT_FOUND:
      e = ENOTDIR;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      e = EMFILE;
      break;
    case ERROR_ACCESS_DENIED:
      e = EACCES;
      break;
    case ERROR_INVALID_HANDLE:
      e = EBADF;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
      e = ENOMEM;
      break;
    case ERROR_WRITE_PROTECT:
      e = EROFS;
      break;
    case ERROR_SHARING_VIOLATION:
      e = EBUSY;
      break;
    case ERROR_HANDLE_DISK_FULL:
      e = EFBIG;
      break;
    case ERROR_DISK_FULL:
      e = ENOSPC;
      break;
    case ERROR_INVALID_PARAMETER:
      e = EINVAL;
      break;
    case ERROR_OPEN_FAILED:
      e = EEXIST;
      break;
    case ERROR_SEM_TIMEOUT:
      e = ETIMEDOUT;
      break;
    case ERROR_NOT_READY:
      e = EAGAIN;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      e = ENAMETOOLONG;
      break;
    default:
      break;
  }
  // strerror's texts for these fixed numbers are never rewritten.
  return std::strerror(e);
}

USHORT DosQPortFailure(PORTFAILURE* info) {
  const PortFailureNote& note = last_port_failure();
  info->usKind = note.kind;
  info->ulHolderPid = note.holder_pid;
  info->ulActualRate = note.actual_rate;
  const std::size_t n = std::min<std::size_t>(note.path.size(), PORT_PATH_MAX);
  std::memcpy(info->szPath, note.path.data(), n);
  info->szPath[n] = '\0';
  info->szReason[0] = '\0';
  if (note.os_error != 0) {
    std::snprintf(info->szReason, sizeof info->szReason, "%s", std::strerror(note.os_error));
  } else {
    std::snprintf(info->szReason, sizeof info->szReason, "%s", note.reason.c_str());
  }
  return note.kind == PORT_FAILURE_NONE ? ERROR_INVALID_FUNCTION : NO_ERROR;
}
