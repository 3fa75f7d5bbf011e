/*
 * Builds a shell's usual settings by hand, passes them through KeyModeSettings and compares the
 * result field by field, so no real terminal is touched. The cases split the structure between
 * them: bits that must change, bits that must survive, the quit key, and the input itself. A flag
 * that key mode newly changes has to leave the survival checks.
 */
#include "platform/posix/terminal/key_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A terminal as a shell leaves it: line editing, echo, signal keys,
// CR to NL, flow control, post-processed output.
termios CookedSettings() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXANY | BRKINT | IMAXBEL
#ifdef IUTF8
              | IUTF8
#endif
      ;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN | ECHOCTL | ECHOKE;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VDISCARD] = 0x0F;
  // On Linux the speed is kept in bits of c_cflag, so these calls must follow the plain assignment
  // to it, which would erase them.
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

TEST(KeyModeTest, KeysArriveAtOnceUnechoedAndOnlyQuitRaisesASignal) {
  termios saved = CookedSettings();
  termios keys = KeyModeSettings(saved);

  EXPECT_EQ(keys.c_lflag & (ICANON | ECHO | ECHONL | IEXTEN), 0u);
  // The quit character needs ISIG, so Ctrl-C and Ctrl-Z are silenced one by one through their c_cc
  // entries instead.
  EXPECT_NE(keys.c_lflag & ISIG, 0u);
  EXPECT_EQ(keys.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u) << "Enter must give CR, Ctrl-S a key";
  EXPECT_EQ(keys.c_cc[VINTR], _POSIX_VDISABLE) << "Ctrl-C must be a key";
  EXPECT_EQ(keys.c_cc[VSUSP], _POSIX_VDISABLE) << "Ctrl-Z must be a key";
  EXPECT_EQ(keys.c_cc[VLNEXT], _POSIX_VDISABLE);
  EXPECT_EQ(keys.c_cc[VDISCARD], _POSIX_VDISABLE);
  EXPECT_EQ(keys.c_cc[VQUIT], 0x1C) << "the quit key is the Ctrl-Break";
  EXPECT_EQ(keys.c_cc[VMIN], 1);
  EXPECT_EQ(keys.c_cc[VTIME], 0);
}

TEST(KeyModeTest, OutputLineAndOtherInputSettingsStayAsTheUserHadThem) {
  termios saved = CookedSettings();
  termios keys = KeyModeSettings(saved);

  EXPECT_EQ(keys.c_oflag, saved.c_oflag);
  EXPECT_EQ(keys.c_cflag, saved.c_cflag);
  EXPECT_EQ(cfgetispeed(&keys), cfgetispeed(&saved));
  EXPECT_EQ(cfgetospeed(&keys), cfgetospeed(&saved));
  // ICRNL and IXON are left out because key mode clears them.
  tcflag_t untouched_input = IXANY | BRKINT | IMAXBEL;
#ifdef IUTF8
  untouched_input |= IUTF8;
#endif
  EXPECT_EQ(keys.c_iflag & untouched_input, saved.c_iflag & untouched_input);
  EXPECT_EQ(keys.c_lflag & (ECHOCTL | ECHOKE | ECHOE | ECHOK), saved.c_lflag & (ECHOCTL | ECHOKE | ECHOE | ECHOK));
  EXPECT_EQ(keys.c_cc[VERASE], saved.c_cc[VERASE]);
}

TEST(KeyModeTest, QuitKeyWorksEvenWhenTheUserHadSignalKeysOff) {
  termios saved = CookedSettings();
  // With ISIG clear at the start, merely keeping the user's bit would fail here; it has to be set.
  saved.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  saved.c_cc[VQUIT] = 0x07;  // a quit key of the user's own choice
  termios keys = KeyModeSettings(saved);
  EXPECT_NE(keys.c_lflag & ISIG, 0u);
  EXPECT_EQ(keys.c_cc[VQUIT], 0x07);
}

// Terminal code restores the user's settings from the structure it passes in, so that must stay
// intact.
TEST(KeyModeTest, SavedSettingsAreNotChanged) {
  termios saved = CookedSettings();
  termios copy = saved;
  KeyModeSettings(saved);
  EXPECT_EQ(memcmp(&saved, &copy, sizeof saved), 0);
}

}  // namespace
