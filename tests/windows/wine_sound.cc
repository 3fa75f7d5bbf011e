#include "tests/windows/wine_sound.h"

#include <stdlib.h>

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
  if (heard.size() <= expected.size()) return false;
  int64_t heard_samples = 0;
  int64_t expected_samples = 0;
  for (const sound::Tone& tone : heard) heard_samples += tone.length;
  for (const sound::Tone& tone : expected) expected_samples += tone.length;
  return heard_samples == expected_samples;
}

}  // namespace wine
