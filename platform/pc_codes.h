// The codes a run ends with and the error codes of failed steps, as the
// PC's system gives them, so that scripts see the same codes on every
// platform. The page's JavaScript uses the same names
// (tools/check_pc_codes.py holds the two to the same values).
#pragma once

#include <stdint.h>

// The exit code after a break.
inline constexpr uint8_t kBreakExitCode = 255;

// Error codes of failed input/output steps.
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = 8;
inline constexpr uint16_t kDiskFull = 39;
// The critical device errors: 150 plus the system's critical-error number.
inline constexpr uint16_t kWriteProtected = 150;
inline constexpr uint16_t kDriveNotReady = 152;
inline constexpr uint16_t kWriteFault = 160;
inline constexpr uint16_t kReadFault = 161;
inline constexpr uint16_t kGeneralFailure = 162;
