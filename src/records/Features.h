#pragma once

// Features this build was made with. A feature that is switched off at build
// time is unreachable: nothing of it runs and nothing of it is shown.
namespace Features {

// Whether catalog suggestions (the engine, the background tagger, the shelves
// and the suggestions window) are part of this build. Off in the shipped build.
bool suggestions();

// The value the build was made with, whatever a test has set since.
bool suggestionsBuiltIn();

// Turns suggestions on or off in this process, so that tests can run the
// feature (and its absence) in any build.
void setSuggestionsForTesting(bool on);

}  // namespace Features
