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
// mark (and takes the byte order of UTF-16 from it) and keeps the line ends,
// and the Shift_JIS encoding writes none. A relative name is taken from the
// folder the command is given in, which becomes the new PowerShell's own.
std::string shift_jis_copy_command(const std::string& name, const std::string& copy_name,
                                   TextSet set) {
  const char* from = set == TextSet::kUtf16 ? "[Text.Encoding]::Unicode" : "[Text.Encoding]::UTF8";
  return "powershell -Command \"[IO.File]::WriteAllText(" + powershell_literal(copy_name) +
         ", [IO.File]::ReadAllText(" + powershell_literal(name) + ", " + from +
         "), [Text.Encoding]::GetEncoding(932))\"";
}

// Code page 28591 (ISO 8859-1) gives each byte the character of the same
// number and back, so the Shift_JIS bytes pass through the text unchanged;
// Windows' own NewLine is CR LF. The command holds no $, which a PowerShell
// prompt would expand inside the double quotes.
std::string crlf_copy_command(const std::string& name, const std::string& copy_name) {
  return "powershell -Command \"[IO.File]::WriteAllText(" + powershell_literal(copy_name) +
         ", ([IO.File]::ReadAllText(" + powershell_literal(name) +
         ", [Text.Encoding]::GetEncoding(28591)) -replace '\\r(?!\\n)', [Environment]::NewLine), "
         "[Text.Encoding]::GetEncoding(28591))\"";
}

bool notepad_saves_shift_jis() {
  return GetACP() == kShiftJisCodePage;
}

}  // namespace ruzuda
