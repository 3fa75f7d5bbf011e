// zundr-wav reads no keys: nothing can stop a rendering but a signal, so
// the player's key check always finds none and no break mark is due.
#include "platform/pc_facts.h"
#include "platform/platform.h"

bool KeyWaiting() { return false; }

uint16_t TakeKey() { return kBreakKey; }

void DiscardKeys() {}

void WriteBreakMark() {}
