// zundr.exe under Wine with a private PulseAudio server (the one the
// Linux sound tests use) as Wine's audio endpoint.
#pragma once

#include <string>
#include <vector>

#include "tests/sound/pulse_server.h"
#include "tests/sound/recording.h"
#include "tests/windows/wine_session.h"

namespace wine {

// The server's sink rate, at which the recordings come.
inline constexpr uint32_t kRate = sound::PulseServer::kRate;

class WineSoundTest : public WineTest {
 protected:
  // Starts the scratch folder and the server; skips without Wine or the
  // server's programs (fails under CI, which installs them).
  void SetUp() override;

  // A run that reaches this server alone, through Wine's PulseAudio
  // driver.
  e2e::SessionOptions SoundOptions(std::vector<std::string> args) const;

  sound::PulseServer server_;
};

// Wine's PulseAudio driver keeps only a few of its 10 ms periods in the
// server, fed by a thread of Wine's own. On a loaded machine that thread
// now and then comes late, and the server plays 5-15 ms of silence inside
// a tone or a rest with every sample still there, however far ahead the
// program has written (a buffer of 100 ms instead of 30 made no
// difference). Such a trial tells nothing about the program: another one
// is made, up to this many in all.
inline constexpr int kUnderrunTrials = 3;

// True when `heard` is `expected` with silence put in, inside a tone or
// between two: every tone whole once its pieces are joined, none early.
bool WineUnderran(const std::vector<sound::Tone>& heard, const std::vector<sound::Tone>& expected);

// Why a case skips when nothing was recorded.
inline constexpr const char* kNoSound =
    "Wine's sound reached no PulseAudio sink here (the tune played in silence)";

}  // namespace wine
