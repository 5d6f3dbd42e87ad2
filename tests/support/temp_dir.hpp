// A fresh temporary directory for one test, removed afterwards; enter() makes it
// the current directory until the end of the test.
#pragma once
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name = "") const;
  void enter();
  std::string read(const std::string& name) const;
  void write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
  bool entered_ = false;
};
