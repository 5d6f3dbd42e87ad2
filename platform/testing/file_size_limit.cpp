/*
 * Swaps the process's soft file-size limit and SIGXFSZ action on construction and puts the saved
 * ones back on destruction.
 */
#include "platform/testing/file_size_limit.hpp"

#include <sys/resource.h>

#include <csignal>

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // Ignored before the limit drops, because the signal's default action ends the process.
  previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_soft_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The hard limit was never lowered, so the soft one can rise again without privilege.
  limit.rlim_cur = previous_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous_handler_);
}
