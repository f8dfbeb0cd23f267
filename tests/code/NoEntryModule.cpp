// A shared library that is no game-logic module: it exports no entry.
extern "C" __attribute__((visibility("default"))) int manna_not_an_entry() {
    return 7;
}
