// What the rest of the POSIX platform needs of Console (console.cc).
#pragma once

// The descriptor Console writes to, or -1 while it is closed.
int ConsoleDescriptor();
