// For tests: a file-size limit on the whole process for the life of the object,
// so that a write past it fails as on a full disk (the signal such a write raises
// is ignored meanwhile). Tests only; one at a time, on the test's thread.
#pragma once

class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);  // files may not grow past bytes
  ~FileSizeLimit();                             // the previous limit and signal action
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long previous_soft_;
  void (*previous_handler_)(int);
};
