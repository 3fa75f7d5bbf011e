// The command tail that DOS keeps at PSP:80h: a length byte, then the
// characters as typed, redirections already taken out.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kTailMax = 127;

uint8_t tail[kTailMax];
uint16_t tail_length = 0;

// Every code from 0 to 32 separates arguments; there is no quoting.
bool Separates(uint8_t c) { return c <= 32; }

// Finds argument `index`; false when there are fewer.
bool FindArgument(int index, uint16_t* start, uint16_t* length) {
  uint16_t i = 0;
  for (int seen = 0;; ++seen) {
    while (i < tail_length && Separates(tail[i])) ++i;
    if (i == tail_length) return false;
    uint16_t begin = i;
    while (i < tail_length && !Separates(tail[i])) ++i;
    if (seen == index) {
      *start = begin;
      *length = static_cast<uint16_t>(i - begin);
      return true;
    }
  }
}

}  // namespace

// DOS passes no argc and argv: the tail is the command line. It is copied
// at once, since the same bytes serve DOS as the default transfer area.
void RecordCommandLine(int, char**) {
  tail_length = zundr_psp[0x80];
  if (tail_length > kTailMax) tail_length = kTailMax;
  for (uint16_t i = 0; i < tail_length; ++i) tail[i] = zundr_psp[0x81 + i];
}

int ArgumentCount() {
  int count = 0;
  uint16_t start, length;
  while (FindArgument(count, &start, &length)) ++count;
  return count;
}

uint16_t CopyArgument(int index, char* out, uint16_t capacity) {
  uint16_t start, length;
  if (!FindArgument(index, &start, &length)) return 0;
  if (length > capacity) length = capacity;
  for (uint16_t i = 0; i < length; ++i) out[i] = static_cast<char>(tail[start + i]);
  return length;
}
