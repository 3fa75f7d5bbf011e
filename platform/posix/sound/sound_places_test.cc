/*
 * Checks the two judgements of where sound could be played against a throwaway directory tree
 * instead of the machine's real devices and sockets. The fixture builds an empty tree, clears the
 * variables the judges read, and hands out a SoundPlaces that points into the tree. Most positive
 * cases then go through one helper that adds a single file or variable, expects true, removes it
 * and expects false. The negative tests fill the tree with near misses. SetUp has to run first,
 * since every path starts from the root it creates.
 */
#include "platform/posix/sound/sound_places.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The variables that name an output; each case sets the ones it needs.
const char* const kNamed[] = {"SDL_AUDIODRIVER",     "PULSE_SERVER", "PIPEWIRE_REMOTE",   "ALSA_CONFIG_PATH",
                              "JACK_DEFAULT_SERVER", "DISPLAY",      "PULSE_CLIENTCONFIG"};

class SoundPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zundr-places-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Parents stand before their children because mkdir makes one level at a time.
    for (const char* dir : {"snd", "shm", "home", "home/.config", "home/.config/pulse", "home/.pulse", "run",
                            "run/pulse", "system", "conf", "conf/client.conf.d"}) mkdir((root_ + "/" + dir).c_str(), 0700);
    // Cleared because a desktop's own DISPLAY, say, would make PulseMayAnswer true whatever the
    // tree holds. HOME and XDG_RUNTIME_DIR can stay: the judges take those from SoundPlaces.
    for (const char* name : kNamed) {
      const char* value = getenv(name);
      // The "\x01" marks a variable that was not set, so that TearDown can tell it from one set to
      // an empty string.
      saved_.push_back(value != nullptr ? std::string(value) : std::string("\x01"));
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i] != "\x01") setenv(kNamed[i], saved_[i].c_str(), 1);
    }
    std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // Replaces the text of a file that already exists, which lets a test rewrite a configuration
  // between two checks.
  void Touch(const std::string& name, const std::string& text = "") {
    int fd = open((root_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  // The result points into paths_, so it holds only until the next call refills that vector. Each
  // check therefore calls this afresh, which also picks up the current runtime_.
  SoundPlaces Places() {
    paths_ = {root_ + "/snd",  root_ + "/dsp", root_ + "/shm",    root_ + "/asound.conf",
              root_ + "/home", root_ + "/run", root_ + "/system", root_ + "/conf"};
    return {paths_[0].c_str(), paths_[1].c_str(), paths_[2].c_str(), paths_[3].c_str(),
            paths_[4].c_str(), runtime_ ? paths_[5].c_str() : nullptr, paths_[6].c_str(), paths_[7].c_str()};
  }

  std::string root_;
  std::vector<std::string> saved_;
  // One place that `judge` must find, and must no longer find once it is
  // gone again.
  struct Case {
    const char* name;
    const char* file;      // made under the root, or nullptr
    const char* variable;  // set, or nullptr
    const char* text = "";  // the file's text
    bool runtime = true;    // XDG_RUNTIME_DIR set
  };
  // The second check is what shows that the case alone made the judge say yes. It runs with the
  // case's own runtime_, which is reset only afterwards.
  void ExpectFoundAlone(const Case& c, bool (*judge)(const SoundPlaces&)) {
    SCOPED_TRACE(c.name);
    runtime_ = c.runtime;
    if (c.file != nullptr) Touch(c.file, c.text);
    if (c.variable != nullptr) setenv(c.variable, "x", 1);
    EXPECT_TRUE(judge(Places()));
    if (c.file != nullptr) unlink((root_ + "/" + c.file).c_str());
    if (c.variable != nullptr) unsetenv(c.variable);
    EXPECT_FALSE(judge(Places())) << "left over from the case";
    runtime_ = true;
  }

  std::vector<std::string> paths_;
  bool runtime_ = true;  // XDG_RUNTIME_DIR set
};

// pcmC0D0c fails on its last letter, which must be p, and jack_db-0 passes the jack_ prefix but is
// ruled out by jack_db.
TEST_F(SoundPlacesTest, NothingToPlayThroughMeansNoOutput) {
  // Capture nodes, the control node and other files are not outputs.
  for (const char* name : {"snd/controlC0", "snd/pcmC0D0c", "snd/timer", "snd/seq", "shm/sem.other", "shm/jack_db-0"}) {
    Touch(name);
  }
  EXPECT_FALSE(SdlMayFindAnOutput(Places()));
}

TEST_F(SoundPlacesTest, AnyPlaceThatPlaysMeansSdlIsTried) {
  const Case kCases[] = {
      {"a card that plays", "snd/pcmC1D3p", nullptr},
      {"OSS", "dsp", nullptr},
      {"a JACK 1 server", "shm/jack-1000", nullptr},
      {"a JACK 2 server", "shm/jack_default_1000_0", nullptr},
      {"the system's ALSA configuration", "asound.conf", nullptr},
      {"the user's ALSA configuration", "home/.asoundrc", nullptr},
      {"PipeWire's socket", "run/pipewire-0", nullptr},
      {"a PulseAudio socket", "run/pulse/native", nullptr},
      {"a driver named", nullptr, "SDL_AUDIODRIVER"},
      {"a sound server named", nullptr, "PULSE_SERVER"},
      {"a PipeWire remote named", nullptr, "PIPEWIRE_REMOTE"},
      {"an ALSA configuration named", nullptr, "ALSA_CONFIG_PATH"},
      {"a JACK server named", nullptr, "JACK_DEFAULT_SERVER"},
  };
  for (const Case& c : kCases) ExpectFoundAlone(c, &SdlMayFindAnOutput);
}

TEST_F(SoundPlacesTest, NoServerMeansNoPulseAudio) {
  // Configurations that name no server, and a socket of another kind.
  Touch("conf/client.conf", "; default-server = tcp:elsewhere\nautospawn = no\n");
  // The .conf.off file does name a server, but its name does not end in .conf, so it is never
  // opened.
  Touch("conf/client.conf.d/01-other.conf", "enable-shm = no\n");
  Touch("conf/client.conf.d/02-server.conf.off", "default-server = unix:/x\n");
  Touch("home/.config/pulse/cookie");
  Touch("run/pipewire-0");
  EXPECT_FALSE(PulseMayAnswer(Places()));
  // With no runtime directory the judge lists home/.config/pulse, where cookie lacks the -runtime
  // ending.
  runtime_ = false;
  EXPECT_FALSE(PulseMayAnswer(Places())) << "without XDG_RUNTIME_DIR";
}

TEST_F(SoundPlacesTest, AServerThatMayAnswerIsTried) {
  const Case kCases[] = {
      {"the session's socket", "run/pulse/native", nullptr},
      {"the system-wide socket", "system/native", nullptr},
      {"the socket's link without XDG_RUNTIME_DIR", "home/.config/pulse/0123abcd-runtime", nullptr, "", false},
      {"the user's client.conf", "home/.config/pulse/client.conf", nullptr, "  default-server = tcp:host\n"},
      {"the old user's client.conf", "home/.pulse/client.conf", nullptr, "default-server=unix:/s\n"},
      {"the system's client.conf", "conf/client.conf", nullptr, "autospawn = no\ndefault-server = tcp:h\n"},
      {"a client.conf.d file", "conf/client.conf.d/50-net.conf", nullptr, "default-server = tcp:h\n"},
      {"a server named", nullptr, "PULSE_SERVER"},
      {"an X display", nullptr, "DISPLAY"},
  };
  for (const Case& c : kCases) ExpectFoundAlone(c, &PulseMayAnswer);
}

// The system's client.conf names a server throughout, so the first answer is false only because
// PULSE_CLIENTCONFIG replaces the usual files rather than adding to them.
TEST_F(SoundPlacesTest, AClientConfigOfItsOwnIsTheOneRead) {
  Touch("conf/client.conf", "default-server = tcp:h\n");
  Touch("own.conf", "autospawn = no\n");
  setenv("PULSE_CLIENTCONFIG", (root_ + "/own.conf").c_str(), 1);
  EXPECT_FALSE(PulseMayAnswer(Places()));
  Touch("own.conf", "default-server = unix:/s\n");
  EXPECT_TRUE(PulseMayAnswer(Places()));
}

// getenv returns a non-null pointer here, so a test for null alone would take these as named.
TEST_F(SoundPlacesTest, AnEmptyVariableNamesNothing) {
  setenv("SDL_AUDIODRIVER", "", 1);
  setenv("PULSE_SERVER", "", 1);
  setenv("DISPLAY", "", 1);
  EXPECT_FALSE(SdlMayFindAnOutput(Places()));
  EXPECT_FALSE(PulseMayAnswer(Places()));
}

}  // namespace
