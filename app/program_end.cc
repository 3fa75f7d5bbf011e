/*
 * Ends the process in one fixed order: console closed, handlers restored, report written if there
 * is one, exit. CheckStep passes a pending error to FailProgram, which builds the report and
 * shares that path with EndProgram.
 */
#include "app/program_end.h"

#include "platform/platform.h"
#include "util/io_error.h"
#include "util/short_text.h"

namespace {

using ReportText = Text<40>;

char HexDigit(uint16_t value) { return "0123456789ABCDEF"[value & 0xF]; }

// Shifts of 12, 8, 4 and 0 put the highest digit first, and HexDigit masks off the rest.
void AppendHex4(ReportText& line, uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) line.Append(HexDigit(static_cast<uint16_t>(value >> shift)));
}

[[noreturn]] void EndWithReport(uint8_t code, const ReportText* report) {
  CloseConsole();
  RestoreHandlers();
  if (report != nullptr) WriteStandardOutput(report->chars, report->length);
  ExitProcess(code);
}

}  // namespace

void CheckStep(Place place) {
  if (IoErrorPending()) FailProgram(PendingIoError(), place);
}

void EndProgram(uint8_t code) { EndWithReport(code, nullptr); }

// "Runtime error 161 at 0200:0002.": the code as three digits, the place
// as two groups of four hexadecimal digits.
void FailProgram(uint16_t code, Place place) {
  // Report and exit code both use this byte: 0x1A2 shows as 162 and exits with 162.
  uint8_t exit_code = static_cast<uint8_t>(code & 0xFF);
  ReportText report;
  report.Append("Runtime error ");
  report.Append(static_cast<char>('0' + exit_code / 100));
  report.Append(static_cast<char>('0' + exit_code / 10 % 10));
  report.Append(static_cast<char>('0' + exit_code % 10));
  report.Append(" at ");
  AppendHex4(report, place.routine);
  report.Append(':');
  AppendHex4(report, place.step);
  report.Append(".\r\n");
  EndWithReport(exit_code, &report);
}
