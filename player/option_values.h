// The values that joint_player's options take, read strictly, and the end of the run that
// names the option when one cannot be used.
#ifndef PLAYER_OPTION_VALUES_H
#define PLAYER_OPTION_VALUES_H

#include <functional>
#include <string>

namespace player {

// Runs check, in which a refusal of a value is its message ("--slice must be ...") instead of
// the end of the run, for a value read from elsewhere than the command line (a scenario):
// "" if nothing was refused.
std::string refusal_of(const std::function<void()>& check);

// Ends the run with status 2 and message, which names the option and what it takes.
[[noreturn]] void bad_argument(const std::string& message);

// A number in [low, high] that fills text, or the end of the run naming option. A word that
// may stand in the number's place is named after the range.
double real_in(const std::string& option, const std::string& text, double low, double high,
               const std::string& or_word = "");

// A whole number in [low, high] that fills text, or the end of the run naming option.
long whole_in(const std::string& option, const std::string& text, long low, long high);

// The N[:V] of a fault: N in [low, high] and V, after a colon, from 0 to most(N); V is 0
// when not given. Anything else ends the run naming option and the form it takes.
void whole_and_variation(const std::string& option, const std::string& text, const char* form,
                         long low, long high, long (*most)(long), long& first, long& second);

}  // namespace player

#endif
