// Where each checked step stands, as the run-time error report shows it:
// the routine, then the step within it. Every value is listed in the
// README; scripts may rely on them, so they never change.
#pragma once

#include <stdint.h>

struct Place {
  uint16_t routine;
  uint16_t step;
};

// Program entry.
constexpr Place kOpenConsole{0x0100, 0x0001};
constexpr Place kBannerLine[5] = {
    {0x0100, 0x0002}, {0x0100, 0x0003}, {0x0100, 0x0004}, {0x0100, 0x0005}, {0x0100, 0x0006}};
constexpr Place kUsageLine{0x0100, 0x0007};
constexpr Place kMissingFileLine{0x0100, 0x0008};

// Tune player.
constexpr Place kEndOfFileTest{0x0200, 0x0001};
constexpr Place kReadLine{0x0200, 0x0002};
constexpr Place kBlankBeforeTotal{0x0200, 0x0003};
constexpr Place kTotalLine{0x0200, 0x0004};

// Keyboard abort.
constexpr Place kBlankBeforeAbort{0x0300, 0x0001};
constexpr Place kAbortReport{0x0300, 0x0002};

// The sound file of zundr-wav.
constexpr Place kCreateSoundFile{0x0400, 0x0001};
constexpr Place kFinishSoundFile{0x0400, 0x0002};
