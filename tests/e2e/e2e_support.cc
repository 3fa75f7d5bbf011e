/*
 * Support for tests that run the built program in a terminal session: it finds the binaries,
 * builds the text to compare with and gives each test a temporary directory, which is also the
 * program's working directory and is removed afterwards. Expected text comes in two forms, with
 * the program's own line ends or with those a terminal passes on.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/banner.h"

namespace e2e {

std::string ZundrPath() {
  if (const char* path = std::getenv("ZUNDR_BINARY")) return path;
  return ZUNDR_BINARY;
}

std::string ZundrWavPath() {
  if (const char* path = std::getenv("ZUNDR_WAV_BINARY")) return path;
  return ZUNDR_WAV_BINARY;
}

std::vector<std::string> BannerLines() {
  return std::vector<std::string>(std::begin(test_banner::kLines), std::end(test_banner::kLines));
}

namespace {
// The end follows each line, the last one too, so joined blocks can be appended to one another; no
// lines give empty text.
template <typename Lines>
std::string Join(const Lines& lines, std::string_view end) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += end;
  }
  return text;
}
}  // namespace

std::string Raw(std::initializer_list<std::string_view> lines) { return Join(lines, "\r\n"); }
std::string Raw(const std::vector<std::string>& lines) { return Join(lines, "\r\n"); }
// A terminal that turns LF into CR LF makes CR CR LF of the program's CR LF.
std::string Shown(std::initializer_list<std::string_view> lines) { return Join(lines, "\r\r\n"); }
std::string Shown(const std::vector<std::string>& lines) { return Join(lines, "\r\r\n"); }

std::string ShownAfterBanner(std::initializer_list<std::string_view> lines) {
  return Shown(BannerLines()) + Shown(lines);
}

std::string RawAfterBanner(std::initializer_list<std::string_view> lines) {
  return Raw(BannerLines()) + Raw(lines);
}

// Only the first match at or after `from` goes: "yy" without "y" from 0 leaves "y". With no match
// the text comes back unchanged.
std::string WithoutEcho(std::string shown, std::string_view typed, size_t from) {
  size_t at = shown.find(typed, from);
  if (at != std::string::npos) shown.erase(at, typed.size());
  return shown;
}

std::string Visible(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void ZundrTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zundr-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so dir_ takes the pattern only
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  // Reachable for a run as another user.
  chmod(dir_.c_str(), 0755);
}

void ZundrTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ZundrTest::WriteFile(const std::string& name, std::string_view content, int mode) {
  std::string path = Path(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // Done by chmod so that the umask takes nothing from the mode, and after the inner scope has
  // flushed and closed the file.
  chmod(path.c_str(), static_cast<mode_t>(mode));
  return path;
}

std::string ZundrTest::ReadFile(const std::string& name) const {
  // A file that cannot be opened reads as empty text.
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

SessionOptions ZundrTest::Options(std::vector<std::string> args) const {
  SessionOptions options;
  options.program = ZundrPath();
  options.args = std::move(args);
  options.cwd = dir_;
  // The keys' escape sequences are the common xterm ones; the locale is
  // fixed so that one byte is one key unless a test says otherwise.
  options.env = {"TERM=xterm", "LC_ALL=C", "LANG", "LC_CTYPE"};
  return options;
}

void ZundrTest::Start(PtySession& session) {
  std::string error;
  // A failure here ends only this function; the calling test runs on unless it checks for it.
  ASSERT_TRUE(session.Start(&error)) << error;
}

void ZundrTest::ExpectSettingsKept(const PtySession& session) {
  EXPECT_EQ(DescribeSettings(session.SettingsAfter()), DescribeSettings(session.SettingsBefore()))
      << "the terminal's settings changed (after vs before)";
}

}  // namespace e2e
