// Stands in for another program that uses fontconfig: it starts, reads its
// configuration once, says "ready", waits for a line on its input (the font
// has been turned on meanwhile) and then, like any long-running program,
// brings fontconfig up to date every rescan interval (one second here) until
// the PostScript name given is offered. Exits 0 once it sees it, 1 when the
// time given (in seconds) runs out first. It checks only after the change:
// fontconfig keeps times in whole seconds, so a check made earlier in the
// same second as a change would hide that change from it for good.
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

bool offers(const char* postScriptName) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postScriptName));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr));
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s postscript-name seconds\n", argv[0]);
        return 2;
    }
    FcInit();
    FcConfigSetRescanInterval(nullptr, 1);
    // fontconfig compares modification times in whole seconds with the time
    // it read its folders: a program that has run for a while is past it.
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) <= started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) {
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    while (std::chrono::steady_clock::now() < deadline) {
        FcInitBringUptoDate();
        // A configuration read again brings its own interval; keep ours.
        FcConfigSetRescanInterval(nullptr, 1);
        if (offers(argv[1])) {
            std::printf("seen\n");
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 1;
}
