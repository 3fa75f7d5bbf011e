#include "platform/posix/terminal/key_mode.h"

#include <unistd.h>

termios KeyModeSettings(const termios& saved) {
  termios keys = saved;
  // No line editing and no echo; IEXTEN also carries literal-next,
  // discard and, on the BSDs, the delayed suspend and status keys.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  keys.c_lflag |= ISIG;
  // Enter gives CR, as on the PC; Ctrl-S and Ctrl-Q are keys.
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
  keys.c_cc[VINTR] = _POSIX_VDISABLE;
  keys.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  keys.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VLNEXT
  keys.c_cc[VLNEXT] = _POSIX_VDISABLE;
#endif
#ifdef VDISCARD
  keys.c_cc[VDISCARD] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
  keys.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}
