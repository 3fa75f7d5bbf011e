// What the end-to-end tests of zundr share: the binary, a scratch folder
// for tune files, the program's fixed lines, and how lines look on a
// terminal and on a plain stream.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/pty/pty_session.h"

namespace e2e {

using pty::DefaultSettings;
using pty::Describe;
using pty::DescribeSettings;
using pty::ExitStatus;
using pty::Job;
using pty::PtySession;
using pty::SessionOptions;
using pty::Stream;
using pty::StreamSetup;
using std::chrono::milliseconds;

// Generous bounds for a loaded machine; a passing test never waits for
// them.
inline constexpr milliseconds kShowTimeout{10000};
inline constexpr milliseconds kEndTimeout{15000};

// The binary under test.
std::string ZundrPath();
// zundr-wav, built beside it.
std::string ZundrWavPath();

// The five banner lines.
std::vector<std::string> BannerLines();

// Lines as the program writes them: each ends with CR LF.
std::string Raw(std::initializer_list<std::string_view> lines);
std::string Raw(const std::vector<std::string>& lines);

// Lines as a terminal with the default output processing shows them:
// ONLCR turns each LF of the program's CR LF into CR LF.
std::string Shown(std::initializer_list<std::string_view> lines);
std::string Shown(const std::vector<std::string>& lines);

// The banner followed by `lines`, as the terminal shows it.
std::string ShownAfterBanner(std::initializer_list<std::string_view> lines);
std::string RawAfterBanner(std::initializer_list<std::string_view> lines);

// The terminal echoes keys typed while it is not in key mode, at a moment
// of its own choosing (at once, or only with the program's next write):
// this takes out the first echo of `typed` at or after `from`, if any.
std::string WithoutEcho(std::string shown, std::string_view typed, size_t from = 0);

// Makes control bytes readable in failure messages.
std::string Visible(std::string_view bytes);

// A fixture with a fresh scratch folder, removed afterwards, in which the
// program runs.
class ZundrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file in the scratch folder; returns its path.
  std::string WriteFile(const std::string& name, std::string_view content, int mode = 0644);
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string ReadFile(const std::string& name) const;

  // Options for a run in the scratch folder on a terminal.
  SessionOptions Options(std::vector<std::string> args) const;

  // Starts a session or fails the test.
  void Start(PtySession& session);

  // Expects the terminal's settings after the run to be those before it.
  static void ExpectSettingsKept(const PtySession& session);

  std::string dir_;
};

}  // namespace e2e
