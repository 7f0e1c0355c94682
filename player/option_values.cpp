#include "option_values.h"

#include "arguments.h"
#include "options.h"

namespace player {

namespace {

// Whether a refusal is caught by refusal_of, rather than ending the run.
bool catching = false;

// A refusal caught, with its message.
struct Refused {
  std::string message;
};

}  // namespace

std::string refusal_of(const std::function<void()>& check) {
  catching = true;
  std::string message;
  try {
    check();
  } catch (const Refused& refused) {
    message = refused.message;
  }
  catching = false;
  return message;
}

void bad_argument(const std::string& message) {
  if (catching) throw Refused{message};
  fail(kExitBadArgument, message + " (see --help)");
}

double real_in(const std::string& option, const std::string& text, double low, double high,
               const std::string& or_word) {
  double value = 0;
  if (!cli::decimal_number(text, low, high, value)) {
    const std::string alternative = or_word.empty() ? "" : " or " + or_word;
    bad_argument(option + " must be a number from " + cli::number_text(low) + " to " +
                 cli::number_text(high) + alternative + ", not " + cli::quoted(text));
  }
  return value;
}

long whole_in(const std::string& option, const std::string& text, long low, long high) {
  long value = 0;
  if (!cli::whole_number(text, low, high, value)) {
    bad_argument(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not " + cli::quoted(text));
  }
  return value;
}

void whole_and_variation(const std::string& option, const std::string& text, const char* form,
                         long low, long high, long (*most)(long), long& first, long& second) {
  const std::size_t colon = text.find(':');
  second = 0;
  const bool good = cli::whole_number(text.substr(0, colon), low, high, first) &&
                    (colon == std::string::npos ||
                     cli::whole_number(text.substr(colon + 1), 0, most(first), second));
  if (!good) bad_argument(option + " must be " + form + ", not " + cli::quoted(text));
}

}  // namespace player
