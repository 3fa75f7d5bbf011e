// The pending input/output error.
//
// A step that is not checked leaves its failure pending; while one is
// pending, reads and writes do nothing, and the next checked step reports
// it. Opening and closing still run, and their failure replaces it.
#pragma once

#include <stdint.h>

void ClearIoError();
bool IoErrorPending();
uint16_t PendingIoError();

// Records the result of a step: a failure (non-zero) becomes the pending
// error; success leaves whatever was pending.
void NoteIoResult(uint16_t code);
