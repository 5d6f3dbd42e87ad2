// LD_PRELOAD shim for test peers: a program that flushes its terminal's output
// queue as it exits (lrzsz does) can discard the last bytes it wrote before a
// pseudo-terminal delivered them. This turns output flushes into no-ops and
// keeps input flushes.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdarg>

extern "C" {

int tcflush(int fd, int queue) {
  using Fn = int (*)(int, int);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcflush"));
  if (queue == TCOFLUSH) return 0;
  if (queue == TCIOFLUSH) queue = TCIFLUSH;
  return real(fd, queue);
}

int ioctl(int fd, unsigned long request, ...) {
  using Fn = int (*)(int, unsigned long, void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ioctl"));
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (request == TCFLSH) {
    const long queue = reinterpret_cast<long>(arg);
    if (queue == TCOFLUSH) return 0;
    if (queue == TCIOFLUSH) return tcflush(fd, TCIFLUSH);  // the real one, through the above
  }
  return real(fd, request, arg);
}
}
