// zundr.exe run under Wine in a pseudo-terminal, as a Windows console
// user at a terminal runs it: what the tests of the Windows build share.
//
// Wine's console draws the program's output on the terminal with escape
// sequences of its own (the cursor hidden and shown around each write)
// and its own line ends; the tests compare the lines it shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace wine {

using e2e::ExitStatus;
using e2e::kEndTimeout;
using e2e::kShowTimeout;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::Stream;
using e2e::Visible;
using std::chrono::milliseconds;

// Wine's DLLs that the tests turn off: the browser and .NET parts, and
// its audio drivers (ALSA's would also write the library's complaints to
// the terminal when there is no card).
inline constexpr const char* kNoAudio = "mscoree,mshtml,winealsa.drv,winepulse.drv=d";
inline constexpr const char* kPulseAudioOnly = "mscoree,mshtml,winealsa.drv=d";

// The lines that a terminal shows for `output`: escape sequences and CRs
// left out, split at the LFs (a last line without one included).
std::vector<std::string> ScreenLines(std::string_view output);

// The banner followed by `lines`.
std::vector<std::string> AfterBanner(std::vector<std::string> lines);

// One line a line, for failure messages.
std::string Listed(const std::vector<std::string>& lines);

// A scratch folder, as for the Linux build, and sessions of zundr.exe
// under Wine in it.
class WineTest : public e2e::ZundrTest {
 protected:
  void SetUp() override;

  // zundr.exe with `args`, in the scratch folder, on a terminal.
  e2e::SessionOptions Options(std::vector<std::string> args) const;
  // Types `bytes` once Wine's console reads the terminal itself (its echo
  // off): a key typed before that is echoed by the terminal.
  static void TypeWhenWineReads(e2e::PtySession& session, const std::string& bytes);
  // Runs `program` (a Windows program) under Wine with `args`.
  e2e::SessionOptions WineOptions(const std::string& program, std::vector<std::string> args) const;
};

// Where the built programs are.
std::string ZundrExe();
std::string HelperExe();

}  // namespace wine
