// A Windows helper of the tests: runs a program on the same console, in a
// process group of its own, and sends that group a Ctrl-Break each time
// a signal file appears (taking the file away), as a user's Ctrl-Break
// would reach it. Ends with the program's exit code; with 77 when the
// console cannot send the event. After each event sent it leaves the
// file SIGNAL_FILE.sent: a console that ends its sender on the event
// (Wine 10's does) leaves none.
//
//   break_sender.exe SIGNAL_FILE PROGRAM [ARGUMENTS...]
//
// With --read-key alone it reads one key as zundr.exe does while a tune
// plays (processed input off), once it has said "reading": ends with the
// key's character, 0 when none came within 5 s. It tells whether Wine's
// console gives a typed Ctrl-C to a program at all.
//
//   break_sender.exe --read-key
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

int ReadKey() {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return 2;
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
  Say("reading\r\n");
  int character = 0;
  for (DWORD end = GetTickCount() + 5000; character == 0 && GetTickCount() < end;) {
    if (WaitForSingleObject(input, 100) != WAIT_OBJECT_0) continue;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) continue;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) character = record.Event.KeyEvent.uChar.UnicodeChar;
  }
  SetConsoleMode(input, mode);
  return character;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && lstrcmpA(argv[1], "--read-key") == 0) return ReadKey();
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
