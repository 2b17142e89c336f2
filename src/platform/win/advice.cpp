#include "platform/advice.h"

#include <windows.h>

#include "platform/win/internal.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

// A name in single quotes, as PowerShell reads a literal string: a quote in
// it is doubled. A Windows file name holds no double quote, so the whole
// command can stand in double quotes at the Command Prompt and in PowerShell.
std::string powershell_literal(const std::string& name) {
  std::string literal = "'";
  for (const char c : name) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

}  // namespace

Words help_closing_words() {
  return kHelpClosingHtmlManual;
}

// Windows PowerShell 5.1 comes with every Windows 10 and 11, and its .NET has
// code page 932 whatever the system's own: ReadAllText drops a byte-order
// mark and keeps the line ends, and the Shift_JIS encoding writes none. A
// relative name is taken from the folder the command is given in, which
// becomes the new PowerShell's own.
std::string shift_jis_copy_command(const std::string& name, const std::string& copy_name, bool) {
  return "powershell -Command \"[IO.File]::WriteAllText(" + powershell_literal(copy_name) +
         ", [IO.File]::ReadAllText(" + powershell_literal(name) +
         ", [Text.Encoding]::UTF8), [Text.Encoding]::GetEncoding(932))\"";
}

bool notepad_saves_shift_jis() {
  return GetACP() == kShiftJisCodePage;
}

}  // namespace ruzuda
