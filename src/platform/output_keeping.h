#pragma once

#include <string>

#include "platform/file_stream.h"
#include "platform/file_system.h"

// How the file of an output stream is kept, or given back as it was: set up
// when the stream is opened, settled when it is closed. Used only by
// file_stream.cpp.
namespace ruzuda {

// Sets up how the output just opened at stream.fd as name (info, created: what
// the open found) is given back; writing a file that holds data afresh puts
// the descriptor of its replacement in stream.fd. Returns 0, or the reason why
// the output cannot be written so that it can be given back; nothing is then
// left of the setup.
int set_up_output_keeping(FileStream& stream, const std::string& name,
                          const file_system::FileInfo& info, bool created);

// Before the first byte goes to the file. False, with the stream's failure
// set, when the file could not be made ready for it.
bool prepare_first_write(FileStream& stream);

// Once the stream's descriptor is closed: keeps what was written (keep), or
// gives the file back as it was. False, with the stream's failure set, when
// keeping it failed; the file is then given back.
bool settle_output(FileStream& stream, bool keep);

}  // namespace ruzuda
