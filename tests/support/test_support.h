#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ruzuda::test {

// The address and the thread sanitizer reserve far more address space than
// the limits of the runs short of memory allow; those runs are skipped there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerReservesAddressSpace = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerReservesAddressSpace = true;
#else
inline constexpr bool kSanitizerReservesAddressSpace = false;
#endif
#else
inline constexpr bool kSanitizerReservesAddressSpace = false;
#endif

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// Whether the file holds exactly bytes; read piece by piece, for large files.
bool file_holds(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
// size bytes that change from each to the next and do not repeat for a long
// stretch, so that bytes read from the wrong place show.
std::string patterned_bytes(std::size_t size);

// The names in a directory (not below it), in order.
std::vector<std::string> names_in(const std::string& dir);

// Every file below dir with its bytes; a directory as its name and "/".
using Files = std::map<std::string, std::string>;
Files files_in(const std::string& dir);

struct RunResult {
  std::string out;  // every byte the program wrote to standard output
  std::string err;  // the lines on standard error (the Windows program's without their CR)
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

struct RunOptions {
  std::string input = {};             // written to the program's standard input (a pipe)
  int input_fd = -1;                  // the program's standard input instead, when >= 0
  long file_size_limit = -1;          // RLIMIT_FSIZE in bytes for the child, when >= 0
  long address_space_limit = -1;      // RLIMIT_AS in bytes for the child (ulimit -v), when >= 0
  bool ignore_sigxfsz = false;        // start the child with SIGXFSZ ignored
  bool close_stdin = false;           // start the child without descriptor 0
  bool close_stdout = false;          // start the child without descriptor 1
  bool plain_locale = false;          // LC_ALL=C for the child: the system's messages in English
  const char* locale = nullptr;       // LC_ALL for the child, when set (before plain_locale)
  const char* language = nullptr;     // LANGUAGE for the child, when set; else none
  const char* locale_path = nullptr;  // LOCPATH for the child, when set
  bool one_processor = false;         // hold the child to one processor: no threads convert
};

// The program the end-to-end tests run: the ruzuda of this build, or the one
// RUZUDA_TEST_PROGRAM names, started through RUZUDA_TEST_LAUNCHER when that is
// set (Wine, for ruzuda.exe), so that the same expected bytes judge both.
const char* program_under_test();
const char* program_launcher();  // nullptr when the program is started itself

// True when the program under test is the Windows one, where some subjects
// (pseudo-terminals, file-size limits, /dev/full, symbolic links) do not exist.
bool testing_windows_program();

// Skips the rest of a test whose subject the Windows program does not have.
#define SKIP_FOR_WINDOWS_PROGRAM(why)                                     \
  do {                                                                    \
    if (::ruzuda::test::testing_windows_program()) GTEST_SKIP() << (why); \
  } while (false)

inline constexpr const char* kNoFileSizeLimitOnWindows = "Windows has no file-size limit";
inline constexpr const char* kNoDirectoryOpenOnWindows =
    "Windows cannot open a directory as a file: its name is an open error there";

// Runs the built ruzuda in dir with args (argv[0] is supplied), standard input a
// pipe holding options.input, and waits for it. The words it adds are English
// unless options choose a locale or a language, whatever the locale of the
// one who runs the tests (only an LC_ALL of theirs is left as it is).
RunResult run_ruzuda(const std::string& dir, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Starts the built ruzuda in dir with args, standard input in, standard output
// out and standard error err (the test's own when err < 0), and returns its
// process id at once.
int start_ruzuda_on(const std::string& dir, const std::vector<std::string>& args, int in, int out,
                    int err = -1);

// The exit status as a shell shows it: 128 + the signal that ended the process.
int exit_status_of(int wstatus);

// Runs the built ruzuda in dir with args, standard input a pipe and standard
// error the test's own (err stays empty), or with capture_err a pipe whose
// bytes end up in err (and the plain C locale, for English system messages). Once its standard
// output ends with wait_for, calls act, then writes keys and closes the input. No wait lasts beyond
// 10 s: a run still going then is killed (status -1).
RunResult run_ruzuda_answering(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& wait_for, const std::function<void()>& act,
                               const std::string& keys, bool capture_err = false);

}  // namespace ruzuda::test
