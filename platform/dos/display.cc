// The text screen, through the BIOS video services.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

uint8_t video_page = 0;
uint8_t mark_colours = 0x07;

// Some BIOSes do not keep SI and DI across INT 10h.
uint16_t CallVideo(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx) : : "dx", "si", "di", "cc", "memory");
  return ax;
}

uint8_t CurrentPage() {
  uint16_t ax = 0x0F00, bx = 0;
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cx", "dx", "si", "di", "cc", "memory");
  return static_cast<uint8_t>(bx >> 8);
}

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

void PutCharacter(char c) { CallVideo(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)), static_cast<uint16_t>(video_page << 8)); }

}  // namespace

void PrepareDisplay() {
  // Bit 7 of the mode is the BIOS's "screen not cleared" flag, not part
  // of the mode's number.
  uint8_t mode = static_cast<uint8_t>(CallVideo(0x0F00) & 0x7F);
  if (!IsTextMode(mode)) CallVideo(0x0003);
  video_page = CurrentPage();
  uint16_t cell = CallVideo(0x0800, static_cast<uint16_t>(video_page << 8));
  mark_colours = static_cast<uint8_t>((cell >> 8) & 0x7F);  // without blinking
}

void WriteBreakMark() {
  static const char kMark[2] = {'^', 'C'};
  for (char c : kMark) {
    // The colours go with the character; the teletype call then moves
    // the cursor on (and keeps the colours of the cell it writes).
    CallVideo(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c)),
              static_cast<uint16_t>(video_page << 8 | mark_colours), 1);
    PutCharacter(c);
  }
  PutCharacter('\r');
  PutCharacter('\n');
}
