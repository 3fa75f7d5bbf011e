// The sound file against the real file system: what the name holds after
// a finish, and that nothing is left under any name after a failure.
#include "platform/posix/wav/sound_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/pc/wav_header.h"
#include "platform/pc_codes.h"
#include "platform/sound_file.h"

namespace {

class SoundFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zundr-wav-writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static uint16_t Create(const std::string& path) {
    return CreateSoundFile(path.data(), static_cast<TextLength>(path.size()));
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void Put(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

  std::string dir_;
};

// The header for `samples` samples, then each sample low byte first.
std::string Expected(const std::vector<int16_t>& samples) {
  uint8_t header[kWavHeaderBytes];
  FillWavHeader(header, kWavRate, static_cast<uint32_t>(samples.size()));
  std::string bytes(reinterpret_cast<char*>(header), kWavHeaderBytes);
  for (int16_t s : samples) {
    bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
    bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
  }
  return bytes;
}

TEST_F(SoundFile, FinishedFileHoldsEverySampleUnderItsName) {
  // More than the writer's buffer, in pieces of odd sizes, with the
  // extremes of the range.
  std::vector<int16_t> samples;
  for (int i = 0; i < 100003; ++i) samples.push_back(static_cast<int16_t>(i * 7919));
  samples[0] = -32768;
  samples[1] = 32767;
  samples[2] = -1;
  const struct {
    const char* name;
    bool earlier_file;
  } kCases[] = {{"new.wav", false}, {"replaced.wav", true}};
  mode_t old_mask = umask(022);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(c.name);
    if (c.earlier_file) Put(path, std::string(500000, 'x'));
    ASSERT_EQ(Create(path), 0);
    for (size_t at = 0; at < samples.size();) {
      uint32_t piece = static_cast<uint32_t>(std::min<size_t>(samples.size() - at, 1 + at % 40000));
      WriteSoundSamples(samples.data() + at, piece);
      at += piece;
    }
    // Nothing under the name until the file is whole.
    if (!c.earlier_file) {
      EXPECT_EQ(access(path.c_str(), F_OK), -1);
    }
    ASSERT_EQ(FinishSoundFile(), 0);
    EXPECT_TRUE(Read(path) == Expected(samples)) << "the file differs from the header and samples";
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "a new file's rights, as the umask leaves them";
  }
  umask(old_mask);
  EXPECT_EQ(Names(), (std::set<std::string>{"new.wav", "replaced.wav"})) << "no temporary file is left";
}

TEST_F(SoundFile, EmptyFileIsAHeaderAlone) {
  ASSERT_EQ(Create(Path("empty.wav")), 0);
  ASSERT_EQ(FinishSoundFile(), 0);
  EXPECT_EQ(Read(Path("empty.wav")), Expected({}));
}

TEST_F(SoundFile, RefusedNameLeavesNothing) {
  ASSERT_EQ(mkdir(Path("folder.wav").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(Path("fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo.wav", Path("link.wav").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
    uint16_t code;
  } kCases[] = {
      {"no such folder", Path("missing/out.wav"), kFileNotFound},
      {"a folder under the name", Path("folder.wav"), kAccessDenied},
      // As a device would be: it is never replaced by a plain file.
      {"a FIFO under the name", Path("fifo.wav"), kAccessDenied},
      {"a link to a FIFO under the name", Path("link.wav"), kAccessDenied},
      {"a file where the folder should be", Path("plain/out.wav"), kPathNotFound},
  };
  Put(Path("plain"), "x");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Create(c.path), c.code);
    EXPECT_EQ(FinishSoundFile(), kInvalidHandle) << "nothing to finish";
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"folder.wav", "fifo.wav", "link.wav", "plain"}));
  struct stat info;
  ASSERT_EQ(lstat(Path("fifo.wav").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still there";
}

TEST_F(SoundFile, DiscardedFileLeavesNoTrace) {
  std::string path = Path("out.wav");
  Put(path, "earlier");
  ASSERT_EQ(Create(path), 0);
  std::vector<int16_t> samples(1000, 1234);
  WriteSoundSamples(samples.data(), 1000);
  DiscardSoundFile();
  DiscardSoundFile();  // harmless twice
  EXPECT_EQ(Read(path), "earlier");
  EXPECT_EQ(Names(), std::set<std::string>{"out.wav"});
}

// A write that fails on the way (the disk full, as a file size limit
// makes it) fails the finish, and the earlier file keeps its name whole.
TEST_F(SoundFile, FailedWriteFailsTheFinishAndKeepsTheEarlierFile) {
  std::string path = Path("out.wav");
  Put(path, "earlier");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (Create(path) != 0) _exit(100);
    std::vector<int16_t> samples(48000, -5);
    for (int i = 0; i < 5; ++i) WriteSoundSamples(samples.data(), 48000);
    _exit(FinishSoundFile());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDiskFull);
  EXPECT_EQ(Read(path), "earlier");
  EXPECT_EQ(Names(), std::set<std::string>{"out.wav"});
}

// A tune longer than a WAV file can describe (about 12 hours at
// 48000 Hz) is refused, not written with sizes that wrap.
TEST_F(SoundFile, MoreSamplesThanTheFormatHoldsFailTheFinish) {
  std::string path = Path("long.wav");
  ASSERT_EQ(Create(path), 0);
  std::vector<int16_t> samples(10, 1);
  WriteSoundSamples(samples.data(), 10);
  // Refused before a sample of it is read.
  WriteSoundSamples(samples.data(), static_cast<uint32_t>(kWavMaxSamples - 9));
  EXPECT_EQ(FinishSoundFile(), kDiskFull);
  EXPECT_TRUE(Names().empty());
}

}  // namespace
