/*
 * Keeps one process-wide switch that starts at the compiled value, which stays readable after a
 * test changes the switch.
 */
#include "records/Features.h"

#include <atomic>

namespace Features {

namespace {

#ifdef KESTOVA_SUGGESTIONS_BUILT_IN
constexpr bool kSuggestionsBuiltIn = true;
#else
constexpr bool kSuggestionsBuiltIn = false;
#endif

std::atomic<bool>& suggestionsState() {
  // Initialised on first use, so static initialisers elsewhere may call this.
  static std::atomic<bool> state{kSuggestionsBuiltIn};
  return state;
}

}  // namespace

bool suggestions() {
  return suggestionsState().load(std::memory_order_relaxed);
}

bool suggestionsBuiltIn() {
  return kSuggestionsBuiltIn;
}

void setSuggestionsForTesting(bool on) {
  suggestionsState().store(on, std::memory_order_relaxed);
}

}  // namespace Features
