// A private sound server for one test: PulseAudio, or PipeWire with its
// pulse server and session manager on a session bus of their own, with a
// null sink, reachable only through sockets in a folder of its own, and a
// recorder on the sink's monitor. Everything it starts is stopped again when it is
// destroyed, whatever happened; every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sound {

using std::chrono::milliseconds;

class PulseServer {
 public:
  static constexpr unsigned kRate = 48000;

  PulseServer() = default;
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // True when the server's programs are installed.
  static bool Available();
  static bool PipeWireAvailable();
  // The version of the PipeWire library in use, for the bench's figures.
  static std::string PipeWireVersion();

  // Starts the server and waits until it answers.
  bool Start(std::string* error);
  // The same with the sink as a user's null sink is: rewinds allowed,
  // and, with no recorder, on the large buffer that it then runs on.
  bool StartPlainSink(std::string* error);

  // The same with a sink that writes what it plays into the FIFO at
  // `fifo` (made and opened for reading beforehand): it takes samples as
  // far ahead of the listener as the FIFO holds, and can take none back.
  // The listener is the FIFO's reader, which must read at the pace of
  // the sound (LiveRecording::Pace).
  bool StartPipeSink(const std::string& fifo, std::string* error);

  // PipeWire (the daemon, wireplumber, pipewire-pulse) on a session bus
  // of its own, with the null sink as its only output and the default
  // one. The other starts above are PulseAudio's.
  bool StartPipeWire(std::string* error);

  // What a client needs in its environment to reach this server alone.
  std::vector<std::string> ClientEnvironment() const;
  // For PipeWire: what reaches its own protocol and not the pulse server
  // (no pulse socket where libpulse looks), as for a client on a system
  // without libpulse; SDL's PipeWire driver then plays.
  std::vector<std::string> PipeWireOnlyEnvironment() const;

  // Records the sink's monitor to `path` (raw s16le mono at kRate), and
  // wakes the sink so that a player's stream starts at once.
  bool StartRecording(const std::string& path, std::string* error);

  // Lets the recorder take what the server still holds, then stops it.
  void StopRecording(milliseconds linger);

  // Suspends the sink, or lets it run again: a server that still answers
  // but plays nothing.
  bool SuspendSink(bool suspend, std::string* error);

  // Stops the server dead (SIGSTOP), as a hung server would be, and lets
  // it go on again.
  void Freeze();
  void Thaw();

  // The two ways a server hangs in the middle of a tune, for the tests
  // that check a player outlives it: stopped dead, or answering with its
  // sink suspended. Hang brings one about, Unhang ends it.
  struct Hang {
    const char* name;
    bool freeze;  // else the sink is suspended
  };
  static constexpr Hang kHangs[] = {{"server stopped dead", true}, {"sink suspended", false}};
  bool StartHang(const Hang& hang, std::string* error);
  bool EndHang(const Hang& hang, std::string* error);

  const std::string& dir() const { return dir_; }

  // The processes that make up the server, for the CPU it spends: the
  // PulseAudio daemon; PipeWire's daemon, session manager and pulse
  // server.
  std::vector<pid_t> ServerProcesses() const;

 private:
  bool StartWith(const std::string& sink, std::string* error);
  bool MakeDir(std::string* error);
  // Waits until the client program succeeds (or `process` ends, or the
  // deadline comes).
  bool WaitUntilAnswers(pid_t process, const std::vector<std::string>& client, const char* name,
                        milliseconds timeout, std::string* error);
  // Runs a client program with the server's environment; true when it
  // ended with 0 before the deadline.
  bool RunClient(const std::vector<std::string>& args, milliseconds timeout, std::string* error);

  std::string dir_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  // PipeWire's: the session bus, the daemon, the session manager and the
  // pulse server (server_), in the order they start.
  bool pipewire_ = false;
  pid_t bus_ = -1;
  pid_t daemon_ = -1;
  pid_t session_ = -1;
};

// Starts `args` with `env` added to the environment and its standard
// output to `stdout_path` (or /dev/null); standard input and error from
// /dev/null. -1 on failure.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& stdout_path = "");

// Waits for the process to end; false at the deadline. `status` as from
// waitpid.
bool WaitForExit(pid_t pid, milliseconds timeout, int* status = nullptr);

// Asks the process to end (SIGTERM), kills it after `grace`, reaps it.
void Stop(pid_t pid, milliseconds grace);

// The sink's name, on either server.
extern const char kSink[];

// Whether `program` is found on PATH.
bool OnPath(const char* program);

// Writes `text` to a new file at `path`.
bool WriteTextFile(const std::string& path, const std::string& text);

// What PipeWire's programs and clients of a private PipeWire in `dir`
// share: their home, configuration and state there, its session bus.
std::vector<std::string> PipeWireEnvironment(const std::string& dir);

}  // namespace sound
