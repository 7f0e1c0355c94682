#include "scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "arguments.h"

namespace player {

namespace {

using cli::quoted;

// The words of one line, its comment gone.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == '#') break;
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Where line holds a byte that no text file of this kind does, "" if none.
std::string bad_byte(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      return "byte " + std::to_string(i + 1) + " is the control character " +
             quoted(line.substr(i, 1)) + ", which a scenario never holds";
    }
  }
  return "";
}

// Reads one step from words into step; "" if it is one, else why not.
std::string read_step(const std::vector<std::string>& words, const FaultWords& table,
                      ScenarioStep& step) {
  std::size_t at = 0;
  if (words[at] == "client") {
    long client = 0;
    const std::string number = at + 1 < words.size() ? words[at + 1] : "";
    const bool colon = !number.empty() && number.back() == ':';
    if (!colon || !cli::whole_number(number.substr(0, number.size() - 1), 1, kMostClient, client)) {
      return "'client' needs a client number from 1 to " + std::to_string(kMostClient) +
             " and a colon, as in 'client 3: from 0 stall', not " +
             (number.empty() ? std::string("nothing") : quoted(number));
    }
    step.client = client;
    at += 2;
    if (at >= words.size()) return "client " + std::to_string(client) + ": needs a step after it";
  }
  if (words[at] != "from") {
    return "a step begins with 'from N' or 'client K: from N', not " + quoted(words[at]);
  }
  long from = 0;
  const std::string number = at + 1 < words.size() ? words[at + 1] : "";
  if (!cli::whole_number(number, 0, static_cast<long>(kMostFrame), from)) {
    return "'from' needs a frame number from 0 to " + std::to_string(kMostFrame) + ", not " +
           (number.empty() ? std::string("nothing") : quoted(number));
  }
  step.from = static_cast<std::uint64_t>(from);
  at += 2;
  const std::string here = "from " + std::to_string(from);
  if (at >= words.size()) return here + " needs its faults, or 'none' for no fault";
  if (words[at] == "none") {
    if (at + 1 < words.size()) {
      return "'none' stands alone, for no fault, not with " + quoted(words[at + 1]);
    }
    step.text = "none";
    return "";
  }
  while (at < words.size()) {
    FaultWord fault{words[at++], ""};
    bool takes_value = false;
    if (fault.name == "none") return "'none' stands alone, for no fault, not after other faults";
    if (!table.find(fault.name, takes_value)) return "unknown fault " + quoted(fault.name);
    for (const FaultWord& earlier : step.faults) {
      if (earlier.name == fault.name) return fault.name + " is given twice in one step";
    }
    if (takes_value) {
      if (at >= words.size()) return fault.name + " needs a value";
      fault.value = words[at++];
      std::string wrong = table.check(fault.name, fault.value);
      if (!wrong.empty()) return wrong;
    }
    step.text += (step.text.empty() ? "" : " ") + fault.name +
                 (takes_value ? " " + fault.value : std::string());
    step.faults.push_back(fault);
  }
  return "";
}

// Who a step is for, in a message.
std::string whose(long client) {
  return client == 0 ? "every connection" : "client " + std::to_string(client);
}

// "" if the steps of each connection start at frame 0 and come in the order of their frames,
// else the line and the reason.
std::string check_order(const Scenario& scenario) {
  // The last step so far of each client (0: every connection), so that a file is read in
  // one pass however many clients it names.
  std::unordered_map<long, const ScenarioStep*> last;
  for (const ScenarioStep& step : scenario.steps) {
    const ScenarioStep*& slot = last[step.client];
    const ScenarioStep* before = std::exchange(slot, &step);
    const std::string at = "line " + std::to_string(step.line) + ": ";
    if (before == nullptr && step.from != 0) {
      return at + "the first step of " + whose(step.client) + " is from " +
             std::to_string(step.from) + ": it must be from 0, so that no frame goes unplanned";
    }
    if (before != nullptr && step.from <= before->from) {
      return at + "from " + std::to_string(step.from) + " comes after from " +
             std::to_string(before->from) + " (line " + std::to_string(before->line) + ") for " +
             whose(step.client) + ": steps come in the order of their frames";
    }
  }
  return "";
}

}  // namespace

std::vector<const ScenarioStep*> Scenario::steps_for(long client) const {
  std::vector<const ScenarioStep*> own;
  std::vector<const ScenarioStep*> every;
  for (const ScenarioStep& step : steps) {
    if (step.client == client) own.push_back(&step);
    if (step.client == 0) every.push_back(&step);
  }
  return own.empty() ? every : own;
}

bool parse_scenario(const std::string& text, const FaultWords& words, Scenario& result,
                    std::string& error) {
  result.steps.clear();
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // A file written on Windows reads the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string wrong = bad_byte(line);
    const std::vector<std::string> line_words = words_of(line);
    ScenarioStep step;
    step.line = number;
    if (wrong.empty() && !line_words.empty()) wrong = read_step(line_words, words, step);
    if (!wrong.empty()) {
      error = "line " + std::to_string(number) + ": " + wrong;
      result.steps.clear();
      return false;
    }
    if (!line_words.empty()) result.steps.push_back(step);
  }
  error = result.steps.empty() ? "holds no step: a scenario needs at least 'from 0 FAULTS'"
                               : check_order(result);
  if (!error.empty()) {
    result.steps.clear();
    return false;
  }
  return true;
}

bool load_scenario(const char* path, const FaultWords& words, Scenario& result,
                   std::string& error) {
  result.steps.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // One byte past the bound tells a file that is too large without reading it all.
  std::string text(kMostScenarioBytes + 1, '\0');
  const std::size_t got = std::fread(text.data(), 1, text.size(), file);
  const int read_error = std::ferror(file) != 0 ? errno : 0;
  // Ignored: the file was only read, and what was read is all that matters.
  (void)std::fclose(file);
  if (read_error != 0) {
    error = std::string("cannot be read: ") + std::strerror(read_error);
    return false;
  }
  if (got > kMostScenarioBytes) {
    error =
        "is larger than " + std::to_string(kMostScenarioBytes) + " bytes, too large for a scenario";
    return false;
  }
  text.resize(got);
  return parse_scenario(text, words, result, error);
}

}  // namespace player
