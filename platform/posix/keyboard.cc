// Keys from the controlling terminal, one key at a time.
//
// A key is read byte by byte and never beyond its last byte, so that a
// key the program does not take stays in the terminal for whatever reads
// it next. Only a byte that turns out not to belong to the key being
// read (an Esc followed by a second Esc, a broken UTF-8 character) is
// kept here and given as the next key.
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <string.h>

#include <atomic>

#include "platform/pc_facts.h"
#include "platform/platform.h"
#include "platform/posix/console.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal/key_decoder.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminfo_keys.h"
#include "platform/posix/write_fully.h"

namespace {

// How long the bytes of one key may lie apart. A terminal sends a key's
// sequence in one piece; this is slack for a slow line, short enough that
// a lone Esc is not felt to lag.
constexpr int kSequenceGapMs = 50;

// While waiting for a key, how often the break's key is looked for.
constexpr int kWaitSliceMs = 100;

std::atomic<bool> break_key_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

uint8_t pending[kMaxKeyBytes];
int pending_count = 0;

KeyDecoderSetup decoder;
KnownSequence terminfo_sequences[32];
bool terminfo_loaded = false;

bool LocaleIsUtf8() {
  // A locale object of its own: the process's locale stays "C".
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, user);
  bool utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(user);
  return utf8;
}

const KeyDecoderSetup& Decoder() {
  if (!terminfo_loaded) {
    // Late, at the first key: the ends that take no key never read the
    // terminal's description nor the locale, which costs a start some
    // tenths of a millisecond.
    terminfo_loaded = true;
    decoder.utf8 = LocaleIsUtf8();
    decoder.known = terminfo_sequences;
    decoder.known_count =
        LoadTerminfoKeys(KeyTerminalDescriptor(), terminfo_sequences,
                         static_cast<int>(sizeof(terminfo_sequences) / sizeof(terminfo_sequences[0])));
  }
  return decoder;
}

void DropPending(int count) {
  memmove(pending, pending + count, static_cast<size_t>(pending_count - count));
  pending_count -= count;
}

}  // namespace

void PrepareKeyboard() {
  OpenKeyTerminal();
}

void MarkBreakKey() { break_key_waiting.store(true); }

bool BreakKeyWaiting() { return break_key_waiting.load(); }

bool KeyWaiting() { return break_key_waiting.load() || pending_count > 0 || KeyByteWaiting(); }

uint16_t TakeKey() {
  for (;;) {
    if (break_key_waiting.exchange(false)) {
      // The terminal has discarded what was typed before the break;
      // what was read of it goes too.
      pending_count = 0;
      return kBreakKey;
    }
    if (pending_count > 0) break;
    if (!KeysReadable()) {
      // Nothing can come from the terminal now (the background, no
      // terminal): only the break's key, or the return to the foreground.
      poll(nullptr, 0, kWaitSliceMs);
    } else if (ReadKeyByte(&pending[0], kWaitSliceMs)) {
      pending_count = 1;
      break;
    }
  }
  const KeyDecoderSetup& setup = Decoder();
  for (;;) {
    DecodedKey decoded = DecodeKey(pending, pending_count, true, setup);
    if (decoded.need_more) {
      if (pending_count < kMaxKeyBytes && ReadKeyByte(&pending[pending_count], kSequenceGapMs)) {
        ++pending_count;
        continue;
      }
      decoded = DecodeKey(pending, pending_count, false, setup);
    }
    DropPending(decoded.length);
    return decoded.key;
  }
}

void DiscardKeys() {
  break_key_waiting.store(false);
  pending_count = 0;
  FlushKeyInput();
}

namespace {

// The mark on the terminal, or on Console when there is no terminal.
void WriteBreakMarkWith(bool (*write_to_terminal)(const char* bytes, int count)) {
  static const char kMark[] = "^C\r\n";
  constexpr int kLength = sizeof kMark - 1;
  if (write_to_terminal(kMark, kLength)) return;
  int console = ConsoleDescriptor();
  if (console >= 0) WriteFully(console, kMark, kLength);
}

}  // namespace

void WriteBreakMark() {
  WaitUntilHeard();  // the mark follows the tone it stopped after
  WriteBreakMarkWith(&WriteToTerminal);
}

void WriteBreakMarkNow() { WriteBreakMarkWith(&WriteToTerminalNow); }
