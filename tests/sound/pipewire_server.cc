// The private server as PipeWire runs it on a desktop: the daemon, the
// session manager that links streams to the sink, and the pulse server
// that libpulse's clients (and the recorder) talk to. Their configuration
// comes from the system's files and a few of the test's own in the
// server's folder: the null sink as the only output, no device monitors
// (no real card, camera or Bluetooth headset is touched), a session bus
// of its own, so nothing reaches the user's session.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/sound/pulse_server.h"

namespace sound {

namespace {

std::string PipeWireConfig() {
  std::string rate = std::to_string(PulseServer::kRate);
  return "context.properties = { default.clock.rate = " + rate +
         " }\n"
         "context.objects = [\n"
         "  { factory = adapter\n"
         "    args = { factory.name = support.null-audio-sink node.name = " +
         kSink + " node.description = " + kSink +
         "\n"
         "             media.class = Audio/Sink audio.rate = " +
         rate +
         " audio.channels = 1 audio.position = [ MONO ]\n"
         "             priority.session = 2000 } }\n"
         "]\n";
}

const char kNoMonitors[] =
    "alsa_monitor.enabled = false\n"
    "v4l2_monitor.enabled = false\n"
    "libcamera_monitor.enabled = false\n";
const char kNoBluetooth[] = "bluez_monitor.enabled = false\n";
// The same for WirePlumber 0.5 and later, which reads no Lua settings.
const char kNoMonitorsConf[] =
    "wireplumber.profiles = {\n"
    "  main = {\n"
    "    monitor.alsa = disabled\n"
    "    monitor.alsa-midi = disabled\n"
    "    monitor.bluez = disabled\n"
    "    monitor.bluez-midi = disabled\n"
    "    monitor.v4l2 = disabled\n"
    "    monitor.libcamera = disabled\n"
    "  }\n"
    "}\n";

bool WriteConfig(const std::string& dir) {
  std::error_code failed;
  std::filesystem::create_directories(dir + "/config/pipewire/pipewire.conf.d", failed);
  std::filesystem::create_directories(dir + "/config/wireplumber/main.lua.d", failed);
  std::filesystem::create_directories(dir + "/config/wireplumber/bluetooth.lua.d", failed);
  std::filesystem::create_directories(dir + "/config/wireplumber/wireplumber.conf.d", failed);
  std::filesystem::create_directories(dir + "/state", failed);
  std::filesystem::create_directories(dir + "/client-runtime", failed);
  return !failed && WriteTextFile(dir + "/config/pipewire/pipewire.conf.d/zundr-test.conf", PipeWireConfig()) &&
         WriteTextFile(dir + "/config/wireplumber/main.lua.d/60-zundr-test.lua", kNoMonitors) &&
         WriteTextFile(dir + "/config/wireplumber/bluetooth.lua.d/60-zundr-test.lua", kNoBluetooth) &&
         WriteTextFile(dir + "/config/wireplumber/wireplumber.conf.d/60-zundr-test.conf", kNoMonitorsConf);
}

}  // namespace

std::vector<std::string> PipeWireEnvironment(const std::string& dir) {
  // No remote of the user's named instead.
  return {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "XDG_STATE_HOME=" + dir + "/state",
          "PIPEWIRE_RUNTIME_DIR=" + dir, "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/bus"};
}

bool PulseServer::PipeWireAvailable() {
  return OnPath("pipewire") && OnPath("pipewire-pulse") && OnPath("wireplumber") && OnPath("dbus-daemon") &&
         OnPath("pactl") && OnPath("parec");
}

std::string PulseServer::PipeWireVersion() {
  std::string text;
  FILE* out = popen("pipewire --version 2>/dev/null", "r");
  if (out == nullptr) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  pclose(out);
  // "Linked with libpipewire 1.4.2": the library in use.
  size_t at = text.rfind("libpipewire ");
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at);
  return text.substr(at + 12, end == std::string::npos ? std::string::npos : end - at - 12);
}

std::vector<std::string> PulseServer::PipeWireOnlyEnvironment() const {
  std::vector<std::string> env = PipeWireEnvironment(dir_);
  // An empty runtime folder: libpulse finds no server there.
  env.push_back("XDG_RUNTIME_DIR=" + dir_ + "/client-runtime");
  return env;
}

bool PulseServer::StartPipeWire(std::string* error) {
  pipewire_ = true;
  if (!MakeDir(error)) return false;
  if (!WriteConfig(dir_)) {
    *error = "cannot write PipeWire's configuration";
    return false;
  }
  std::vector<std::string> env = ClientEnvironment();
  // Nor the user's display (the daemon's X bell would ring there).
  env.push_back("DISPLAY");
  env.push_back("WAYLAND_DISPLAY");
  std::string bus = dir_ + "/bus";
  bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, env);
  if (bus_ < 0 || !WaitUntilAnswers(bus_, {"test", "-S", bus}, "dbus-daemon", milliseconds(5000), error)) {
    if (error->empty()) *error = "cannot start dbus-daemon";
    return false;
  }
  std::string log = dir_ + "/";
  daemon_ = Spawn({"pipewire"}, env, log + "pipewire.log");
  if (daemon_ < 0 ||
      !WaitUntilAnswers(daemon_, {"test", "-S", dir_ + "/pipewire-0"}, "pipewire", milliseconds(5000), error)) {
    if (error->empty()) *error = "cannot start pipewire";
    return false;
  }
  session_ = Spawn({"wireplumber"}, env, log + "wireplumber.log");
  server_ = Spawn({"pipewire-pulse"}, env, log + "pipewire-pulse.log");
  if (session_ < 0 || server_ < 0) {
    *error = "cannot start wireplumber or pipewire-pulse";
    return false;
  }
  std::string socket = dir_ + "/pulse/native";
  if (!WaitUntilAnswers(server_, {"test", "-S", socket}, "pipewire-pulse", milliseconds(10000), error)) return false;
  // Ready once the session manager has made the sink the default one:
  // before that a stream would not be linked anywhere.
  std::string info = dir_ + "/info.txt";
  auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
  for (;;) {
    pid_t pid = Spawn({"pactl", "get-default-sink"}, env, info);
    int status = 0;
    if (pid > 0 && WaitForExit(pid, milliseconds(2000), &status) && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      std::string text;
      FILE* file = fopen(info.c_str(), "r");
      if (file != nullptr) {
        char line[256];
        if (fgets(line, sizeof line, file) != nullptr) text = line;
        fclose(file);
      }
      if (text.rfind(kSink, 0) == 0) return true;
    } else if (pid > 0) {
      Stop(pid, milliseconds(500));
    }
    if (WaitForExit(session_, milliseconds(0))) {
      *error = "wireplumber ended at once (see " + dir_ + "/wireplumber.log)";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = "wireplumber did not make the sink the default in time";
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

}  // namespace sound
