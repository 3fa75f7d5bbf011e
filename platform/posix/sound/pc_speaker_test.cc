/*
 * Runs the speaker code against FIFOs and plain files in a temporary directory, then decodes the
 * bytes written there back into a list of frequencies. No real speaker is needed, because opening
 * by path or by name never checks the kind of device. Each expected list starts with the 0 written
 * when the device is adopted, and ends with another 0 once it is closed.
 */
#include "platform/posix/sound/pc_speaker.h"

#include <gtest/gtest.h>

#if __has_include(<linux/input.h>)
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What the device was told: one value per sound event, each followed by
// the report that closes it.
std::vector<int> DecodeTones(const std::string& bytes) {
  std::vector<int> tones;
  size_t count = bytes.size() / sizeof(input_event);
  EXPECT_EQ(bytes.size() % sizeof(input_event), 0u) << "whole records only";
  for (size_t i = 0; i < count; ++i) {
    input_event event;
    memcpy(&event, bytes.data() + i * sizeof event, sizeof event);
    if (event.type == EV_SND) {
      EXPECT_EQ(event.code, SND_TONE);
      tones.push_back(event.value);
      // A sound event that comes last in the bytes has no report after it and counts as not
      // closed.
      bool closed = i + 1 < count;
      if (closed) {
        input_event next;
        memcpy(&next, bytes.data() + (i + 1) * sizeof next, sizeof next);
        closed = next.type == EV_SYN && next.code == SYN_REPORT;
      }
      EXPECT_TRUE(closed) << "event " << i << " is not followed by a report";
    } else {
      // The loop also visits the reports themselves; anything that is neither sound nor report
      // fails the test.
      EXPECT_EQ(event.type, EV_SYN);
    }
  }
  return tones;
}

// Stops at end of file or at the first error, so a non-blocking descriptor with nothing to read
// does not hang the test.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

class PcSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array, and dir_ is copied from
    // it afterwards.
    char pattern[] = "/tmp/zundr-spkr-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The open speaker is state of the whole process: left open, it would make the next test's
    // open return true at once and keep writing to the old file.
    ClosePcSpeaker();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Make(const std::string& relative) {
    std::string path = dir_ + "/" + relative;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    close(fd);
    return path;
  }
  std::string ReadFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    std::string bytes = ReadAll(fd);
    close(fd);
    return bytes;
  }

  std::string dir_;
};

TEST_F(PcSpeakerTest, WritesToneEventsThroughAFifo) {
  std::string fifo = dir_ + "/speaker";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must be there first, as a non-blocking open for writing fails on a FIFO that nobody
  // reads.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  ASSERT_TRUE(OpenPcSpeakerAt(fifo.c_str()));
  EXPECT_TRUE(PcSpeakerOpen());
  PcSpeakerTone(440);
  PcSpeakerTone(0);
  PcSpeakerTone(19);
  PcSpeakerTone(65535);
  ClosePcSpeaker();
  EXPECT_FALSE(PcSpeakerOpen());

  // Silent when taken over, every tone as asked, silent when given back.
  EXPECT_EQ(DecodeTones(ReadAll(reader)), (std::vector<int>{0, 440, 0, 19, 65535, 0}));
  close(reader);
}

TEST_F(PcSpeakerTest, FindsTheSpeakerByItsName) {
  ASSERT_EQ(mkdir((dir_ + "/by-path").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/input").c_str(), 0755), 0);
  // This name ends in "-event-kbd", so the scan must pass it over whatever order the directory is
  // read in.
  Make("by-path/platform-i8042-serio-0-event-kbd");
  std::string speaker = Make("by-path/platform-pcspkr-event-spkr");

  ASSERT_TRUE(OpenPcSpeakerIn((dir_ + "/by-path").c_str(), (dir_ + "/input").c_str()));
  PcSpeakerTone(262);
  ClosePcSpeaker();
  EXPECT_EQ(DecodeTones(ReadFile(speaker)), (std::vector<int>{0, 262, 0}));
  EXPECT_EQ(ReadFile(dir_ + "/by-path/platform-i8042-serio-0-event-kbd"), "");
}

TEST_F(PcSpeakerTest, TakesNoEventDeviceThatCannotSoundTones) {
  // Without a name that says so, a device must answer that it sounds
  // tones; a file answers nothing and is left alone.
  ASSERT_EQ(mkdir((dir_ + "/input").c_str(), 0755), 0);
  std::string other = Make("input/event0");
  // The missing by-path directory counts as nothing found, so the search goes on to event0, where
  // the ioctl fails on a plain file and the descriptor is closed unwritten.
  EXPECT_FALSE(OpenPcSpeakerIn((dir_ + "/absent").c_str(), (dir_ + "/input").c_str()));
  EXPECT_FALSE(PcSpeakerOpen());
  EXPECT_EQ(ReadFile(other), "");
  PcSpeakerTone(440);  // harmless without a device
  SilencePcSpeaker();
}

TEST_F(PcSpeakerTest, FailsWithoutAWritableDevice) {
  EXPECT_FALSE(OpenPcSpeakerAt((dir_ + "/absent").c_str()));
  std::string fifo = dir_ + "/no-reader";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(OpenPcSpeakerAt(fifo.c_str())) << "opening must never wait";
  EXPECT_FALSE(PcSpeakerOpen());
}

void SilenceFromHandler(int) { SilencePcSpeaker(); }

TEST_F(PcSpeakerTest, SignalHandlerSilencesTheSpeaker) {
  std::string speaker = Make("speaker");
  ASSERT_TRUE(OpenPcSpeakerAt(speaker.c_str()));
  PcSpeakerTone(880);

  struct sigaction action = {}, previous;
  action.sa_handler = &SilenceFromHandler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  errno = EDOM;
  // raise returns only after the handler has run, so errno and the file can be checked straight
  // away.
  raise(SIGUSR1);
  EXPECT_EQ(errno, EDOM) << "the handler keeps errno";
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(DecodeTones(ReadFile(speaker)), (std::vector<int>{0, 880, 0}));
  // The handler silences the device without closing it, so this tone reaches the same file.
  PcSpeakerTone(440);  // still usable afterwards (after SIGCONT)
  ClosePcSpeaker();
  // ReadFile opens the file anew and reads from its start, so the list repeats the first three
  // values before 440 and the 0 from closing.
  EXPECT_EQ(DecodeTones(ReadFile(speaker)), (std::vector<int>{0, 880, 0, 440, 0}));
}

}  // namespace
#endif
