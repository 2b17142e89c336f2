#include "run/operator_choices.h"

#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/file_stream.h"
#include "platform/keyboard.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

constexpr std::string_view kMarkKeys = "BbCc";
constexpr std::string_view kExistingDataKeys = "YyNn";

// A question's text, in the pieces it is printed in.
using QuestionText = std::initializer_list<std::string_view>;

struct AskedQuestion {
  RunState* state;
  QuestionText text;
};

// After a stop the shell has written over the screen, so the question is shown
// again where a person sees it: on the terminals, not into a file or a pipe.
void show_question_again(void* context) {
  const AskedQuestion& asked = *static_cast<const AskedQuestion*>(context);
  RunState& state = *asked.state;
  for (std::string_view piece : asked.text) {
    if (state.console->terminal) console_print(*state.console, piece);
    if (state.key_terminal_open) console_print(state.key_terminal, piece);
  }
  console_flush(*state.console);
  if (state.key_terminal_open) console_flush(state.key_terminal);
}

// Waits for one of the accepted keys; every other key goes without a trace.
// 119 when the input ends first.
ResultCode read_accepted_key(RunState& state, QuestionText question, std::string_view accepted,
                             char& answer) {
  for (;;) {
    // The question must be on the screen while the program waits for its answer.
    console_flush(*state.console);
    if (state.key_terminal_open) console_flush(state.key_terminal);
    unsigned char key = 0;
    AskedQuestion asked{&state, question};
    Keyboard& keyboard = *state.keyboard;
    keyboard.on_resume = show_question_again;
    keyboard.resume_context = &asked;
    const KeyRead read = keyboard_read_key(keyboard, key);
    keyboard.on_resume = nullptr;
    keyboard.resume_context = nullptr;
    if (read == KeyRead::kEndOfInput) {
      if (state.key_terminal_open) console_print(state.key_terminal, "\n");
      return RESULT_KEY_INPUT_ERROR;
    }
    if (accepted.find(static_cast<char>(key)) != std::string_view::npos) {
      answer = static_cast<char>(key);
      return RESULT_OK;
    }
  }
}

// A question's text goes to the console and, when the keys come from a
// terminal that the console does not show, to that terminal too, so that the
// person who answers sees what is asked.
void print_question(RunState& state, QuestionText question) {
  if (!state.key_terminal_tried) {
    state.key_terminal_tried = true;
    state.key_terminal_open = console_open_key_terminal(state.key_terminal);
  }
  for (std::string_view piece : question) {
    console_print(*state.console, piece);
    if (state.key_terminal_open) console_print(state.key_terminal, piece);
  }
}

// The accepted key, and what the console shows after it. The terminal's copy
// of the question ends with the key at the start of a new line.
void print_key(RunState& state, char key, std::string_view after) {
  console_print(*state.console, {&key, 1});
  console_print(*state.console, after);
  if (!state.key_terminal_open) return;
  console_print(state.key_terminal, {&key, 1});
  console_print(state.key_terminal, "\n");
  console_flush(state.key_terminal);
}

}  // namespace

ResultCode ask_mark_mode(RunState& state) {
  Console& console = *state.console;
  if (!state.aux.comment_loaded) {
    // Nothing to convert through, so /B and /C do not matter.
    console_print(console, kNoCommentDataMessage);
    console_print(console, kMarksAsIsMessage);
    state.mark_mode = MARK_AS_IS;
    return RESULT_OK;
  }
  char answer = 'B';
  if (state.given(kOptionC)) {
    answer = 'C';
  } else if (!state.given(kOptionB)) {
    const QuestionText question = {kMarkQuestionTitle, kMarkQuestionPrompt};
    state.asked = Question::kMarkMode;
    print_question(state, question);
    const ResultCode result = read_accepted_key(state, question, kMarkKeys, answer);
    if (result != RESULT_OK) return result;
    print_key(state, answer, "\n");
  }
  if (answer == 'B' || answer == 'b') {
    console_print(console, kMarksAsIsMessage);
    state.mark_mode = MARK_AS_IS;
  } else {
    console_print(console, kMarksConvertMessage);
    state.mark_mode = MARK_CONVERT;
  }
  return RESULT_OK;
}

ResultCode ask_append_or_overwrite(RunState& state) {
  Console& console = *state.console;
  char answer = 'Y';
  if (state.given(kOptionU)) {
    answer = 'N';
  } else if (!state.given(kOptionM)) {
    const QuestionText question = {"\n",
                                   state.direction == VELM_TO_QUON ? kQuonKindName : kVelmKindName,
                                   kExistingDataSuffix, kAppendQuestionPrompt};
    state.asked = Question::kExistingOutput;
    print_question(state, question);
    // Without an answer the output stays exactly as it is.
    const ResultCode result = read_accepted_key(state, question, kExistingDataKeys, answer);
    if (result != RESULT_OK) return result;
    print_key(state, answer, "");
  }
  ResultCode result = RESULT_OK;
  if (answer == 'N' || answer == 'n') {
    console_print(console, kOverwriteMessage);
    result = reopen_output_for_overwrite(state);
  } else {
    // The stream opened for appending already writes after the existing data.
    console_print(console, kAppendMessage);
  }
  console_print(console, "\n");
  return result;
}

ResultCode reopen_output_for_overwrite(RunState& state) {
  // The old stream, which wrote nothing, goes without changing the file (a
  // final 0x1A stays until the new one replaces it). The name is the one the
  // first open completed. On a failed open the stream stays closed, and the
  // closing at the end passes it over.
  if (state.direction == VELM_TO_QUON) {
    stream_discard(state.quon_stream);
    return stream_open(state.quon_stream, state.quon_name, OpenMode::kWriteText, &state.velm_stream)
               ? RESULT_OK
               : RESULT_QUON_OPEN_ERROR;
  }
  stream_discard(state.velm_stream);
  return stream_open(state.velm_stream, state.velm_name, OpenMode::kWriteBinary, &state.quon_stream)
             ? RESULT_OK
             : RESULT_VELM_OPEN_ERROR;
}

}  // namespace ruzuda
