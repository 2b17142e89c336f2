/*
 * Ties result codes to the file they concern and to the words for what failed, through one
 * constant table that a lookup walks from the top.
 */
#include "convert/file_failures.h"

namespace ruzuda {
namespace {

// The comment data and interface files have rows for opening and reading alone. A code with no
// row, such as RESULT_QUON_DATA_ERROR, is not told as a file failure.
constexpr FileFailure kFileFailures[] = {
    {RESULT_VELM_OPEN_ERROR, FailedFile::kVelm, words("cannot open the VELM file")},
    {RESULT_QUON_OPEN_ERROR, FailedFile::kQuon, words("cannot open the QUON file")},
    {RESULT_COMMENT_OPEN_ERROR, FailedFile::kComment, words("cannot open the comment data file")},
    {RESULT_INTERFACE_OPEN_ERROR, FailedFile::kInterface, words("cannot open the interface file")},
    {RESULT_VELM_READ_ERROR, FailedFile::kVelm, words("cannot read the VELM file")},
    {RESULT_QUON_READ_ERROR, FailedFile::kQuon, words("cannot read the QUON file")},
    {RESULT_COMMENT_READ_ERROR, FailedFile::kComment, words("cannot read the comment data file")},
    {RESULT_INTERFACE_READ_ERROR, FailedFile::kInterface, words("cannot read the interface file")},
    {RESULT_VELM_WRITE_ERROR, FailedFile::kVelm, words("cannot write the VELM file")},
    {RESULT_QUON_WRITE_ERROR, FailedFile::kQuon, words("cannot write the QUON file")},
    {RESULT_VELM_CLOSE_ERROR, FailedFile::kVelm, words("cannot close the VELM file")},
    {RESULT_QUON_CLOSE_ERROR, FailedFile::kQuon, words("cannot close the QUON file")},
};

}  // namespace

// The result points into the constant table, which lasts as long as the program, so callers may
// keep it and must not free it.
const FileFailure* file_failure(ResultCode code) {
  for (const FileFailure& failure : kFileFailures) {
    if (failure.code == code) return &failure;
  }
  return nullptr;
}

}  // namespace ruzuda
