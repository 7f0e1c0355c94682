// Every float's slot against the C library's printf: all 2^32 bit patterns, on every core.
// Takes minutes, so it is a tool and no test; the unit test checks a sample of the same.
// Prints the first differences and their count; exit status 0 when there are none.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printf_slot.h"
#include "value_slot.h"

namespace {

constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;  // taken by a thread at a time
constexpr int kShown = 10;

// Which patterns to check, and what the threads share: the next chunk to take, and what they
// found.
struct Search {
  std::uint64_t every = 1;  // every pattern, or every Nth
  std::uint64_t part = 0;   // of the chunks, those whose number leaves this remainder
  std::uint64_t parts = 1;  // when divided by this
  unsigned threads = 0;
  std::atomic<std::uint64_t> next_chunk{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> differences{0};
  std::mutex output;
};

// Shows one slot with every byte visible.
std::string shown(const char (&slot)[8]) {
  std::string text;
  for (const char c : slot) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

// Takes chunks until none is left, comparing the formatter with printf on each pattern.
void check_chunks(Search& search) {
  std::uint64_t checked = 0;
  for (;;) {
    const std::uint64_t chunk = search.next_chunk++ * search.parts + search.part;
    if (chunk * kChunk >= kPatterns) break;
    // Each chunk starts at a multiple of every, so every pattern is taken once.
    const std::uint64_t start = (chunk * kChunk + search.every - 1) / search.every * search.every;
    for (std::uint64_t pattern = start; pattern < (chunk + 1) * kChunk; pattern += search.every) {
      const auto bits = static_cast<std::uint32_t>(pattern);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      char got[8];
      char want[8];
      format_value_slot(value, got);
      printf_slot(value, want);
      ++checked;
      if (std::memcmp(got, want, sizeof got) != 0 && search.differences++ < kShown) {
        const std::lock_guard<std::mutex> lock(search.output);
        std::printf("bits %08" PRIx32 ": slot \"%s\", printf \"%s\"\n", bits, shown(got).c_str(),
                    shown(want).c_str());
      }
    }
  }
  search.checked += checked;
}

// Reads a number of at least minimum from text into value; false if it is none.
bool read_number(const char* text, std::uint64_t minimum, std::uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0' && end != text && value >= minimum;
}

// Fills in search from the options; false on one it cannot use.
bool read_options(int argc, char** argv, Search& search) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    std::uint64_t value = 0;
    if (i + 1 == argc || !read_number(argv[i + 1], 1, value)) return false;
    ++i;
    if (option == "--every") {
      search.every = value;
    } else if (option == "--threads" && value <= 1024) {
      search.threads = static_cast<unsigned>(value);
    } else if (option == "--parts" && value <= kPatterns / kChunk) {
      search.parts = value;
    } else if (option == "--part") {
      search.part = value - 1;
    } else {
      return false;
    }
  }
  return search.part < search.parts;
}

}  // namespace

int main(int argc, char** argv) {
  Search search;
  const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
  if (help || !read_options(argc, argv, search)) {
    std::fprintf(help ? stdout : stderr,
                 "usage: %s [--every N] [--threads N] [--parts N --part K]\n"
                 "Compares the slot of every float bit pattern (or of every Nth) with printf's,\n"
                 "on N threads (default: one a core); with --parts, only the Kth of N parts.\n",
                 argv[0]);
    return help ? 0 : 2;
  }
  if (search.threads == 0) search.threads = std::max(1U, std::thread::hardware_concurrency());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  workers.reserve(search.threads);
  for (unsigned i = 0; i < search.threads; ++i) {
    workers.emplace_back(check_chunks, std::ref(search));
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " float bit patterns, %" PRIu64
              " differences from printf, %.1f s on %u threads\n",
              search.checked.load(), search.differences.load(), seconds, search.threads);
  return search.differences == 0 ? 0 : 1;
}
