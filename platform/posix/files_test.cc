// The file operations against the real system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "util/file_exists.h"

namespace {

// Runs the probe and the tune file operations on real files, in a temporary directory made anew
// for each test and removed after it. The tests put their files there with Make and compare the
// returned codes with the PC's numbers. The open tune file is held by the platform code, not by
// the fixture, so a test that opens it also closes it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal: mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/zundr-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Make(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::string path = dir_ + "/" + name;
    // The mode counts only for later opens, so even a 0444 file can be filled through this
    // descriptor.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
  }

  static uint16_t Probe(const std::string& path) { return ProbeFile(path.data(), static_cast<uint16_t>(path.size())); }

  std::string dir_;
};

TEST_F(Files, ProbeTellsWhatCanBeOpenedForReading) {
  std::string plain = Make("plain.txt", "TONE 440 10\r\n");
  std::string read_only = Make("ro.txt", "x", 0444);
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct stat before;
  ASSERT_EQ(stat(plain.c_str(), &before), 0);

  // A missing file and a missing directory both give ENOENT, code 2; the 5000 letters are too long
  // for a name, ENAMETOOLONG, code 3.
  struct Case { std::string path; uint16_t code; } cases[] = {
      {plain, 0},
      {read_only, 0},            // the player only reads it
      {fifo, 0},                 // with no writer: answered at once, not blocked
      {"/dev/null", 0},
      {dir_, 5},                 // a directory is no tune
      {dir_ + "/missing", 2},
      {dir_ + "/missing/x", 2},
      {plain + "/x", 3},         // a path through a file
      {std::string(5000, 'a'), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(Probe(c.path), c.code) << c.path.substr(0, 80);

  struct stat after;
  ASSERT_EQ(stat(plain.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the test must not write";
  EXPECT_FALSE(FileExists(dir_.data(), static_cast<uint16_t>(dir_.size())));
  EXPECT_TRUE(FileExists(plain.data(), static_cast<uint16_t>(plain.size())));
}

TEST_F(Files, TheTuneFileIsReadAsItComes) {
  // More than a 16-bit count can hold, so the file has to arrive in several reads, ended by a
  // count of 0.
  std::string content(70000, 'x');
  std::string path = Make("big.txt", content);
  ASSERT_EQ(OpenTuneFile(path.data(), static_cast<uint16_t>(path.size())), 0);
  static uint8_t block[ZUNDR_READ_BLOCK];
  size_t total = 0;
  uint16_t count = 0;
  do {
    ASSERT_EQ(ReadTuneFile(block, sizeof block, &count), 0);
    total += count;
  } while (count != 0);
  EXPECT_EQ(total, content.size());
  EXPECT_EQ(CloseTuneFile(), 0);
  EXPECT_EQ(CloseTuneFile(), 6) << "a second close has no handle";
}

TEST_F(Files, AReadThatFailsGivesTheDeviceReadFault) {
  // Opens normally, but the read starts at address 0, which is not mapped, and fails with EIO.
  const char path[] = "/proc/self/mem";
  ASSERT_EQ(OpenTuneFile(path, sizeof path - 1), 0);
  uint8_t block[128];
  // Not 0, to show that a failed read resets it.
  uint16_t count = 99;
  EXPECT_EQ(ReadTuneFile(block, sizeof block, &count), 161);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CloseTuneFile(), 0);
}

}  // namespace
