// A Windows helper of the tests: runs a program on the same console, in a
// process group of its own, and sends that group a Ctrl-Break each time
// a signal file appears (taking the file away), as a user's Ctrl-Break
// would reach it. Ends with the program's exit code; with 77 when the
// console cannot send the event. After each event sent it leaves the
// file SIGNAL_FILE.sent: a console that ends its sender on the event
// (Wine 10's does) leaves none.
//
//   break_sender.exe SIGNAL_FILE PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <string>

namespace {

void Say(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

// The arguments as one command line; quoted, which the tests' names
// never need to escape.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

// The break goes to every process on the console (Wine sends it to no
// single group); this one lets it pass.
BOOL WINAPI Ignore(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    Say("usage: break_sender.exe SIGNAL_FILE PROGRAM [ARGUMENTS...]\r\n");
    return 2;
  }
  std::string line = CommandLine(argc, argv);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[2], line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &process)) {
    Say("break_sender: the program does not start\r\n");
    return 2;
  }
  SetConsoleCtrlHandler(&Ignore, TRUE);
  while (WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
    if (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) continue;
    DeleteFileA(argv[1]);
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
      Say("break_sender: the console sends no Ctrl-Break\r\n");
      TerminateProcess(process.hProcess, 1);
      return 77;
    }
    std::string sent = std::string(argv[1]) + ".sent";
    HANDLE note = CreateFileA(sent.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note != INVALID_HANDLE_VALUE) CloseHandle(note);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
