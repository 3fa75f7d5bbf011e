/*
 * Holds one program-wide error code, zero for none; reading it does not clear it.
 */
#include "util/io_error.h"

namespace {
uint16_t pending_code = 0;
}

void ClearIoError() { pending_code = 0; }
bool IoErrorPending() { return pending_code != 0; }
uint16_t PendingIoError() { return pending_code; }

void NoteIoResult(uint16_t code) {
  if (code != 0) pending_code = code;
}
