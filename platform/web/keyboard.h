// What the entry needs of the page's keyboard.
#pragma once

// The core's Ctrl-Break handler, run when the page reports a Ctrl-Break;
// nullptr when none is installed.
void SetKeyboardBreakHandler(void (*handler)());
