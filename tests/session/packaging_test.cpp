// The man page renders without a warning, and an install puts the program, the
// man page and the licence where they belong under the prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Runs the packaging tools through the shell and judges them by exit status and by the files they
// leave in a temporary directory. One test formats the man page from the source tree; the other
// installs the build tree under a temporary prefix and looks through the result. Each skips when a
// tool it depends on is missing. ASSERT guards the steps whose output later checks read, so a
// failed command ends the test there.
TEST(ManPage, RendersWithoutWarnings) {
  if (!have("groff")) GTEST_SKIP() << "groff is not installed";
  TempDir dir;
  const std::string page = source_dir() + "/larkpin.1";
  ASSERT_TRUE(std::filesystem::exists(page));
  ASSERT_EQ(std::system(
                ("groff -ww -man -Tutf8 " + page + " >" + dir.path("out") + " 2>" + dir.path("err"))
                    .c_str()),
            0);
  // Warnings go to standard error and need not change groff's exit status, so that output has to
  // be empty as well.
  EXPECT_EQ(dir.read("err"), "");
  EXPECT_FALSE(dir.read("out").empty());
  // Plain text, without bold by overstrike, to look for the sections.
  ASSERT_EQ(std::system(("groff -man -Tascii -P-cbou " + page + " >" + dir.path("plain")).c_str()),
            0);
  const std::string text = dir.read("plain");
  for (const char* section : {"SYNOPSIS", "OPTIONS", "PORT NAMES", "KEYS", "FILES", "EXIT STATUS",
                              "EXAMPLES", "--help", "--version", "--list", "Alt-X", "115200"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  // man is optional here: without it the groff checks above still count. The fixed MANWIDTH keeps
  // the line length independent of the terminal running the tests.
  if (have("man")) {
    ASSERT_EQ(std::system(("MANWIDTH=80 man --warnings -l " + page + " >" + dir.path("man") +
                           " 2>" + dir.path("man-err"))
                              .c_str()),
              0);
    EXPECT_EQ(dir.read("man-err"), "");
    EXPECT_NE(dir.read("man").find("EXIT STATUS"), std::string::npos);
  }
}

// Installs from the build directory as it stands, so the program has to be built before this runs.
// The checks go file by file, and the count at the end catches anything they did not name.
TEST(Install, PutsAStrippedProgramTheManPageTheLicenceAndTheChangelogUnderThePrefix) {
  if (!have("cmake") || !have("readelf") || !have("gzip")) GTEST_SKIP() << "needs cmake, binutils";
  TempDir dir;
  const std::string prefix = dir.path("prefix");
  // Both output streams go to the log, which is shown if the install fails.
  ASSERT_EQ(std::system(("cmake --install " + build_dir() + " --prefix " + prefix + " >" +
                         dir.path("log") + " 2>&1")
                            .c_str()),
            0)
      << dir.read("log");
  namespace fs = std::filesystem;
  const fs::path program = fs::path(prefix) / "bin" / "larkpin";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  // Stripped by default: no symbol table, and it still runs.
  const std::string sections = dir.path("sections");
  ASSERT_EQ(std::system(("readelf -S " + program.string() + " >" + sections).c_str()), 0);
  // The dynamic symbol table is called .dynsym, so it does not match here. Finding .text next
  // shows that readelf did list the sections, and that .symtab is not missing merely because the
  // output was empty.
  EXPECT_EQ(dir.read("sections").find(".symtab"), std::string::npos);
  EXPECT_NE(dir.read("sections").find(".text"), std::string::npos);
  EXPECT_EQ(std::system((program.string() + " --version >" + dir.path("version")).c_str()), 0);
  // rfind from position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(dir.read("version").rfind("Larkpin version ", 0), 0u) << dir.read("version");
  const fs::path page = fs::path(prefix) / "share" / "man" / "man1" / "larkpin.1.gz";
  ASSERT_TRUE(fs::is_regular_file(page));
  ASSERT_EQ(std::system(("gzip -dc " + page.string() + " >" + dir.path("page")).c_str()), 0);
  // Unpacked, the page must be as long as its source; sizes are compared, not bytes.
  EXPECT_EQ(fs::file_size(dir.path("page")), fs::file_size(fs::path(source_dir()) / "larkpin.1"));
  const fs::path licence = fs::path(prefix) / "share" / "doc" / "larkpin" / "copyright";
  ASSERT_TRUE(fs::is_regular_file(licence));
  EXPECT_EQ(fs::file_size(licence), fs::file_size(fs::path(source_dir()) / "LICENSE"));
  const fs::path changelog = fs::path(prefix) / "share" / "doc" / "larkpin" / "changelog.Debian.gz";
  ASSERT_TRUE(fs::is_regular_file(changelog));
  // This tests only that the archive is intact; the text of the changelog is not compared with
  // anything.
  ASSERT_EQ(std::system(("gzip -t " + changelog.string()).c_str()), 0);
  // The example scripts, as they are in the source tree.
  const char* const EXAMPLES[] = {"uboot.lua", "linux_login.lua", "at_modem.lua"};
  for (const char* name : EXAMPLES) {
    const fs::path example = fs::path(prefix) / "share" / "doc" / "larkpin" / "examples" / name;
    ASSERT_TRUE(fs::is_regular_file(example)) << name;
    EXPECT_EQ(fs::file_size(example), fs::file_size(fs::path(source_dir()) / "examples" / name));
  }
  // Nothing else: the tests, tools and benchmarks stay in the build tree.
  std::size_t files = 0;
  // Each regular file adds 1 and each directory 0.
  for (const auto& e : fs::recursive_directory_iterator(prefix)) files += e.is_regular_file();
  // The program, man page, licence and changelog make 4, and the three examples bring it to 7. A
  // newly installed file has to be added to this sum, or to EXAMPLES if it is a script.
  EXPECT_EQ(files, 4u + std::size(EXAMPLES));
}

}  // namespace
