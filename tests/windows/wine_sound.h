// zundr.exe under Wine with a private PulseAudio server (the one the
// Linux sound tests use) as Wine's audio endpoint.
#pragma once

#include <string>
#include <vector>

#include "tests/sound/pulse_server.h"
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

// Why a case skips when nothing was recorded.
inline constexpr const char* kNoSound =
    "Wine's sound reached no PulseAudio sink here (the tune played in silence)";

}  // namespace wine
