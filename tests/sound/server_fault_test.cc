// The built zundr against sound servers that are not there: a socket that
// accepts and never answers, one that refuses, none at all. The tune keeps
// its time in every case: it starts at once, in silence, and a server
// found hanging is not tried again through another library.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/sound/recording.h"

namespace {

using e2e::ExitStatus;
using e2e::PtySession;
using e2e::SessionOptions;
using e2e::ShownAfterBanner;
using e2e::Visible;

class ServerFaultTest : public e2e::ZundrTest {};

// A socket at `path`: listening (connections complete, nothing is ever
// read or answered) or only bound (connections are refused).
int SocketAt(const std::string& path, bool listening) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  path.copy(address.sun_path, path.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || (listening && listen(fd, 8) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ServerFaultTest, TheTuneKeepsItsTimeWithoutAServer) {
  const struct {
    const char* name;
    int socket;  // 0 none, 1 refusing, 2 never answering
    int tones;   // of a second each
  } kCases[] = {
      // First: its start-up and end are what the others are measured against.
      {"no socket", 0, 1},
      {"a refused connection", 1, 1},
      // Long enough for the open to be given up as hung on the way.
      {"a server that accepts and never answers", 2, 5},
  };
  long long baseline_over = -1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("native-" + std::to_string(c.socket));
    int fd = c.socket == 0 ? 0 : SocketAt(path, c.socket == 2);
    ASSERT_GE(fd, 0) << "no socket at " << path;
    std::vector<sound::TuneLine> lines;
    for (int i = 0; i < c.tones; ++i) lines.push_back({440, 1000});
    WriteFile("tune.txt", sound::TuneText(lines));
    SessionOptions options = Options({"tune.txt"});
    options.env.push_back("PULSE_SERVER=unix:" + path);
    PtySession session(options);
    Start(session);
    ExitStatus status = session.Wait(e2e::kEndTimeout);
    if (fd > 0) close(fd);
    unlink(path.c_str());
    EXPECT_EQ(status, ExitStatus::Code(0));
    char total[64];
    std::snprintf(total, sizeof(total), "    %d.00 seconds total.", c.tones);
    EXPECT_EQ(Visible(session.TerminalOutput()), Visible(ShownAfterBanner({"Scanning TUNE.TXT...", "", total})));
    const long long nominal = c.tones * 1000LL;
    std::printf("%s: %d.00 s tune in %lld ms\n", c.name, c.tones, static_cast<long long>(session.Elapsed().count()));
    const long long over = session.Elapsed().count() - nominal;
    EXPECT_GE(over, 0);
    // The program's own start-up and end (a sanitized build's are long)
    // are taken out; a server may cost no more than 100 ms beyond them.
    if (baseline_over < 0) baseline_over = over;
    EXPECT_LT(over, baseline_over + 100) << "the server held the tune up";
  }
}

}  // namespace
