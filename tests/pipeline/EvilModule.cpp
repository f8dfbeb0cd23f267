// A module an attacker slips into the cache. Its constructor runs the moment
// the loader maps it, before any entry is looked up, and leaves a mark where
// the test can see it.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void LeaveMark() {
    if (const char* path = std::getenv("MANNA_TEST_EVIL_MARK")) {
        if (std::FILE* f = std::fopen(path, "w")) {
            std::fputs("the overwritten module ran\n", f);
            std::fclose(f);
        }
    }
}
