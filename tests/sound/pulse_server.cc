/*
 * Runs a private sound server for tests as child processes, with its sockets, log and client
 * configuration in a temporary folder. The PulseAudio starts all go through StartWith, which makes
 * the folder, spawns the daemon with one sink, and polls with client programs until it answers.
 * The process ids and the folder's path are the shared state: clients get their environment from
 * the path, and the destructor ends the processes before removing the folder. A recording can
 * start only once the server answers, and must be stopped before its file is read.
 */
#include "tests/sound/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "tests/pty/child_vectors.h"

namespace sound {

namespace {

}  // namespace

// The header's extern declaration gives this const external linkage; without it the name would be
// local to this file.
const char kSink[] = "zundr_test";

bool OnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin" the first entry is 0 to 8 and the second 9 to 13; start then becomes 14,
  // past the size of 13, and the loop ends.
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& stdout_path) {
  // Everything the child needs is prepared before the fork.
  pty::ChildVectors vectors(args, env);
  std::string out = stdout_path.empty() ? "/dev/null" : stdout_path;

  // A failed exec does not show here: the caller still gets a valid pid, and the child ends with
  // 127.
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_in = open("/dev/null", O_RDONLY);
  int null_out = open("/dev/null", O_WRONLY);
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null_in < 0 || null_out < 0 || out_fd < 0) _exit(127);
  dup2(null_in, 0);
  dup2(out_fd, 1);
  dup2(null_out, 2);
  // Its own process group: signals meant for the test's terminal do not
  // reach it, and nothing of it can outlive a Stop.
  setpgid(0, 0);
  // A signal mask survives exec. If SIGTERM were blocked in the parent, the child would inherit
  // that, and Stop would have to sit out its grace period and use SIGKILL.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(vectors.argv()[0], vectors.argv(), vectors.envp());
  _exit(127);
}

bool WaitForExit(pid_t pid, milliseconds timeout, int* status) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int result_status = 0;
    // The process is polled before the deadline is looked at, so a timeout of 0 still makes one
    // check.
    pid_t result = waitpid(pid, &result_status, WNOHANG);
    if (result == pid) {
      if (status != nullptr) *status = result_status;
      return true;
    }
    if (result < 0 && errno != EINTR) return true;  // not ours, or gone
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

void Stop(pid_t pid, milliseconds grace) {
  // Ids that were never set are -1, and kill(-1) would signal every process the user may signal,
  // while 0 means the caller's own group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitForExit(pid, grace)) return;
  kill(pid, SIGKILL);
  WaitForExit(pid, milliseconds(5000));
}

PulseServer::~PulseServer() {
  // A process stopped by SIGSTOP does not act on SIGTERM until it is continued, so a frozen server
  // would use up its whole grace period.
  Thaw();
  // Clients go before what they connect to: the recorder first, the session bus last. Processes
  // that were not started are still -1 and cost nothing.
  Stop(recorder_, milliseconds(2000));
  Stop(server_, milliseconds(3000));
  Stop(session_, milliseconds(3000));
  Stop(daemon_, milliseconds(3000));
  Stop(bus_, milliseconds(2000));
  if (!dir_.empty()) {
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool PulseServer::Available() { return OnPath("pulseaudio") && OnPath("pactl") && OnPath("parec"); }

std::vector<std::string> PulseServer::ClientEnvironment() const {
  if (pipewire_) {
    std::vector<std::string> env = PipeWireEnvironment(dir_);
    env.push_back("XDG_RUNTIME_DIR=" + dir_);
    env.push_back("PULSE_SERVER=unix:" + dir_ + "/pulse/native");
    env.push_back("PULSE_CLIENTCONFIG=" + dir_ + "/client.conf");
    return env;
  }
  return {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_SERVER=unix:" + dir_ + "/native",
          // Our server only: no cookie, no autospawn of another one.
          "PULSE_CLIENTCONFIG=" + dir_ + "/client.conf"};
}

bool PulseServer::RunClient(const std::vector<std::string>& args, milliseconds timeout, std::string* error) {
  pid_t pid = Spawn(args, ClientEnvironment());
  if (pid < 0) {
    *error = "cannot start " + args[0];
    return false;
  }
  int status = 0;
  if (!WaitForExit(pid, timeout, &status)) {
    // A client that is late is ended and reaped here, so repeated tries do not pile up processes.
    Stop(pid, milliseconds(500));
    *error = args[0] + " did not end in time";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = args[0] + " failed";
    return false;
  }
  return true;
}

namespace {
// The same rate, channel count and sample format as parec is given, so the recording needs no
// conversion. The leading space separates these from the module arguments before them.
std::string SinkFormat() { return std::string(" rate=") + std::to_string(PulseServer::kRate) + " channels=1 format=s16le"; }
}  // namespace

// norewinds: the recorder would otherwise lose the first samples a
// client writes.
bool PulseServer::Start(std::string* error) {
  return StartWith(std::string("module-null-sink sink_name=") + kSink + SinkFormat() + " norewinds=1", error);
}

bool PulseServer::StartPlainSink(std::string* error) {
  return StartWith(std::string("module-null-sink sink_name=") + kSink + SinkFormat(), error);
}

bool PulseServer::StartPipeSink(const std::string& fifo, std::string* error) {
  return StartWith(std::string("module-pipe-sink sink_name=") + kSink + " file=" + fifo + SinkFormat(), error);
}

bool PulseServer::MakeDir(std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zundr-pulse-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder for the server";
    return false;
  }
  // mkdtemp has replaced the X's in place. The path is kept only once the folder exists, and
  // before client.conf is written, so the destructor also clears up after a failed write.
  dir_ = pattern;
  if (!WriteTextFile(dir_ + "/client.conf", "autospawn = no\n")) {
    *error = "cannot write client.conf";
    return false;
  }
  return true;
}

bool PulseServer::WaitUntilAnswers(pid_t process, const std::vector<std::string>& client, const char* name,
                                   milliseconds timeout, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string ignored;
    // One try may take 2 seconds, and the deadline is checked only between tries, so the wait can
    // run past it.
    if (RunClient(client, milliseconds(2000), &ignored)) return true;
    if (WaitForExit(process, milliseconds(0))) {
      *error = std::string(name) + " ended at once (see " + dir_ + ")";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = std::string(name) + " did not answer in time";
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

bool PulseServer::StartWith(const std::string& sink, std::string* error) {
  if (!MakeDir(error)) return false;
  std::string socket = dir_ + "/native";
  server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--log-target=file:" + dir_ + "/server.log",
                   // A client may ask for a stream whose rate it can
                   // adjust (Wine's does): the server then resamples it
                   // even at the sink's own rate, and its default
                   // resampler's filter rings at every edge of a square
                   // wave and eats samples at its ends. The trivial one
                   // copies samples as they are at an equal rate.
                   "--resample-method=trivial",
                   "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket, "-L", sink},
                  ClientEnvironment());
  if (server_ < 0) {
    *error = "cannot start pulseaudio";
    return false;
  }
  // The socket file is awaited first with a cheap test; pactl then shows that the server really
  // answers on it. Each step has its own 10 seconds.
  return WaitUntilAnswers(server_, {"test", "-S", socket}, "pulseaudio", milliseconds(10000), error) &&
         WaitUntilAnswers(server_, {"pactl", "info"}, "pulseaudio", milliseconds(10000), error);
}

bool PulseServer::StartRecording(const std::string& path, std::string* error) {
  recorder_ = Spawn({"parec", "-d", std::string(kSink) + ".monitor", "--format=s16le",
                     "--rate=" + std::to_string(kRate), "--channels=1", "--raw", "--latency-msec=10"},
                    ClientEnvironment(), path);
  if (recorder_ < 0) {
    *error = "cannot start parec";
    return false;
  }
  // A null sink with no stream idles; SDL's client then waits for it
  // forever. Suspending and resuming it once with a recorder attached
  // gets its clock going.
  std::this_thread::sleep_for(milliseconds(50));
  return SuspendSink(true, error) && SuspendSink(false, error);
}

bool PulseServer::SuspendSink(bool suspend, std::string* error) {
  return RunClient({"pactl", "suspend-sink", kSink, suspend ? "1" : "0"}, milliseconds(3000), error);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure. The file is closed in either case, because close comes first
  // in the return expression.
  bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && whole;
}

std::vector<pid_t> PulseServer::ServerProcesses() const {
  std::vector<pid_t> processes;
  // The session bus and the recorder are left out. With PulseAudio only server_ is set, so the
  // list has one entry.
  for (pid_t pid : {daemon_, session_, server_}) {
    if (pid > 0) processes.push_back(pid);
  }
  return processes;
}

void PulseServer::Freeze() {
  if (server_ > 0) kill(server_, SIGSTOP);
}

void PulseServer::Thaw() {
  // SIGCONT does nothing to a server that is already running, so this may be called without a
  // Freeze before it.
  if (server_ > 0) kill(server_, SIGCONT);
}

bool PulseServer::StartHang(const Hang& hang, std::string* error) {
  // Suspending goes through pactl and needs a server that answers, so it can fail; freezing is
  // only a signal and leaves the error text alone.
  if (!hang.freeze) return SuspendSink(true, error);
  Freeze();
  return true;
}

bool PulseServer::EndHang(const Hang& hang, std::string* error) {
  if (!hang.freeze) return SuspendSink(false, error);
  Thaw();
  return true;
}

void PulseServer::StopRecording(milliseconds linger) {
  std::this_thread::sleep_for(linger);
  Stop(recorder_, milliseconds(2000));
  // Forgetting the id keeps the destructor from signalling a process that has been reaped, whose
  // number may since belong to another.
  recorder_ = -1;
}

}  // namespace sound
