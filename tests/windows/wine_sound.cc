#include "tests/windows/wine_sound.h"

#include <stdlib.h>

#include <cmath>

namespace wine {

void WineSoundTest::SetUp() {
  WineTest::SetUp();
  if (IsSkipped()) return;
  if (!sound::PulseServer::Available()) {
    if (getenv("CI") != nullptr) FAIL() << "pulseaudio, pactl and parec are needed";
    GTEST_SKIP() << "pulseaudio, pactl and parec are not installed";
  }
  std::string error;
  ASSERT_TRUE(server_.Start(&error)) << error;
}

e2e::SessionOptions WineSoundTest::SoundOptions(std::vector<std::string> args) const {
  e2e::SessionOptions options = Options(std::move(args));
  for (const std::string& entry : server_.ClientEnvironment()) {
    // Wine keeps its prefix; the rest reaches the server alone.
    if (entry.rfind("HOME=", 0) != 0) options.env.push_back(entry);
  }
  options.env.push_back(std::string("WINEDLLOVERRIDES=") + kPulseAudioOnly);
  return options;
}

bool WineUnderran(const std::vector<sound::Tone>& heard, const std::vector<sound::Tone>& expected) {
  if (heard.empty() || expected.empty()) return false;
  // The pieces of a tone that silence split, joined again (a piece too
  // short to have a pitch counts as one of them).
  std::vector<sound::Tone> joined;
  for (const sound::Tone& piece : heard) {
    if (!joined.empty() && joined.size() <= expected.size() &&
        joined.back().length < expected[joined.size() - 1].length &&
        (piece.frequency == 0 || std::fabs(piece.frequency - joined.back().frequency) < 1)) {
      joined.back().length += piece.length;
    } else {
      joined.push_back(piece);
    }
  }
  if (joined.size() != expected.size()) return false;
  // Every tone whole, and each one later than the one before by the same
  // or more than the tune says: silence put in, nothing taken out.
  bool put_in = heard.size() > expected.size();
  int64_t delay = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (joined[i].length != expected[i].length) return false;
    int64_t now = (joined[i].onset - joined[0].onset) - (expected[i].onset - expected[0].onset);
    if (now < delay) return false;
    put_in = put_in || now > delay;
    delay = now;
  }
  return put_in;
}

}  // namespace wine
