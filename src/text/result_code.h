#pragma once

#include <cstdint>

namespace ruzuda {

// The outcome of every step: 0 goes on, RESULT_DONE is the normal end of the
// input, 100 and up are failures. The first non-zero code ends its phase;
// is_done and is_failure tell the two apart.
using ResultCode = std::int16_t;

inline constexpr ResultCode RESULT_OK = 0;
inline constexpr ResultCode RESULT_DONE = -1;
inline constexpr ResultCode RESULT_PARAMETER_ERROR = 100;
inline constexpr ResultCode RESULT_VELM_OPEN_ERROR = 101;
inline constexpr ResultCode RESULT_QUON_OPEN_ERROR = 102;
inline constexpr ResultCode RESULT_COMMENT_OPEN_ERROR = 103;
inline constexpr ResultCode RESULT_INTERFACE_OPEN_ERROR = 104;
inline constexpr ResultCode RESULT_VELM_READ_ERROR = 105;
inline constexpr ResultCode RESULT_QUON_READ_ERROR = 106;
inline constexpr ResultCode RESULT_COMMENT_READ_ERROR = 107;
inline constexpr ResultCode RESULT_INTERFACE_READ_ERROR = 108;
inline constexpr ResultCode RESULT_VELM_WRITE_ERROR = 109;
inline constexpr ResultCode RESULT_QUON_WRITE_ERROR = 110;
inline constexpr ResultCode RESULT_VELM_DATA_ERROR = 111;
inline constexpr ResultCode RESULT_QUON_DATA_ERROR = 112;
inline constexpr ResultCode RESULT_COMMENT_DATA_ERROR = 113;
inline constexpr ResultCode RESULT_INTERFACE_DATA_ERROR = 114;
inline constexpr ResultCode RESULT_VELM_CLOSE_ERROR = 115;
inline constexpr ResultCode RESULT_QUON_CLOSE_ERROR = 116;
inline constexpr ResultCode RESULT_COMMENT_CLOSE_ERROR = 117;
inline constexpr ResultCode RESULT_INTERFACE_CLOSE_ERROR = 118;
inline constexpr ResultCode RESULT_KEY_INPUT_ERROR = 119;

inline constexpr ResultCode kFirstFailureCode = RESULT_PARAMETER_ERROR;
inline constexpr ResultCode kLastFailureCode = RESULT_KEY_INPUT_ERROR;

// The normal end: every unit of the input was converted.
constexpr bool is_done(ResultCode code) {
  return code == RESULT_DONE;
}

// A failure, which the run reports with its message and status.
constexpr bool is_failure(ResultCode code) {
  return code >= kFirstFailureCode && code <= kLastFailureCode;
}

}  // namespace ruzuda
