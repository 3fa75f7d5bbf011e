// Console: the console's own screen buffer (CONOUT$), so that messages
// show when standard output is redirected; without a console, a
// duplicate of standard error.
//
// The program's texts are bytes in the ANSI code page (the file name as
// the command line gave it), while the console shows its own output code
// page, often another one: on a console they are written as characters,
// converted from the ANSI code page, so that a name shows as it was typed.
#include "platform/windows/console.h"

#include "platform/pc_codes.h"
#include "platform/platform.h"
#include "platform/windows/error_codes.h"
#include "platform/windows/speaker.h"

namespace {

HANDLE console = INVALID_HANDLE_VALUE;

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

uint16_t WriteCharacters(HANDLE handle, const char* bytes, uint32_t count) {
  // On the stack: the break mark is written from the control handler's
  // thread while the main thread may be writing too.
  constexpr uint32_t kChunk = 512;
  wchar_t wide[kChunk];
  while (count > 0) {
    uint32_t chunk = count < kChunk ? count : kChunk;
    // A double-byte character stays whole.
    if (chunk < count && chunk > 1 && IsDBCSLeadByte(static_cast<BYTE>(bytes[chunk - 1]))) --chunk;
    int converted = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(chunk), wide, kChunk);
    if (converted <= 0) return LastErrorCode(IoDirection::kWrite);
    for (int done = 0; done < converted;) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide + done, static_cast<DWORD>(converted - done), &written, nullptr)) {
        return LastErrorCode(IoDirection::kWrite);
      }
      if (written == 0) return kWriteFault;
      done += static_cast<int>(written);
    }
    bytes += chunk;
    count -= chunk;
  }
  return 0;
}

uint16_t WriteBytes(HANDLE handle, const char* bytes, uint32_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, count, &written, nullptr)) return LastErrorCode(IoDirection::kWrite);
    if (written == 0) return kWriteFault;
    bytes += written;
    count -= written;
  }
  return 0;
}

}  // namespace

uint16_t WriteAllTo(HANDLE handle, const char* bytes, uint32_t count) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return kInvalidHandle;
  return IsConsole(handle) ? WriteCharacters(handle, bytes, count) : WriteBytes(handle, bytes, count);
}

uint16_t OpenConsole() {
  HANDLE handle = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // No console (a service, a detached process): messages go where the
    // caller collects errors.
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == INVALID_HANDLE_VALUE || error == nullptr) return kInvalidHandle;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, error, self, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return LastErrorCode(IoDirection::kOther);
    }
  }
  console = handle;
  return 0;
}

// A line that follows sound appears once that sound has been heard.
uint16_t WriteConsole(const char* bytes, TextLength count) {
  if (console == INVALID_HANDLE_VALUE) return kInvalidHandle;
  WaitUntilHeard();
  return WriteAllTo(console, bytes, count);
}

void CloseConsole() {
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  console = INVALID_HANDLE_VALUE;
}

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  WaitUntilHeard();
  return WriteAllTo(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count);
}

HANDLE ConsoleHandle() { return console; }
