// What `manna help COMMAND` says below the usage of the commands whose files
// predate the help texts; the publisher tools keep theirs beside their code.

#include "app/Command.h"

namespace manna::app {
namespace {

const CommandDetailsRegistrar run(
    "run",
    "  --config FILE           the settings file (default: the sample settings, served in "
    "process)\n"
    "  --play-mode MODE        the sample in host (default), web, offline or editor play mode\n"
    "  --keep-cache            the sample in host mode keeps its cache from the last run\n"
    "  --server-stopped        the sample in host mode with its server stopped (cache kept)\n"
    "  --frames N, --seconds S stop after N frames or S seconds\n"
    "  --until-start           stop once the game has started (or the boot waits by design)\n"
    "  --quiet                 the log's warnings and errors only (on a terminal, the\n"
    "                          download bar too)\n"
    "  --verbose               the whole log, debug lines too, whatever log.minimumLevel says\n"
    "  --snapshot S:FILE.svg   a picture of the screen at S seconds of scaled time\n"
    "  --timeline S:FILE.svg   a chart of the background's first S seconds: animations, alpha,\n"
    "                          the end of the opening\n"
    "  --background-at S, --foreground-at S  simulate the app leaving and coming back\n"
    "\n"
    "Without a limit or --until-start the game runs until Ctrl-C. On a terminal a download\n"
    "shows a live bar. The log's plain lines go to stdout; its warnings and errors, the\n"
    "settings' warnings and the last two lines (longest frame, where it stopped) to stderr.\n"
    "Exit 0 ran, 1 the boot failed or a snapshot or timeline was not written, 2 bad usage or\n"
    "bad settings.\n");

const CommandDetailsRegistrar quiz(
    "quiz",
    "  --config FILE       the level table (default: the sample's Config/quiz_levels.json)\n"
    "  --answers LETTERS   the answers for a script, A-D per question, Q leaves\n"
    "  --reward claim|decline  what a script does with the reward dialog (default: claim);\n"
    "                      without --answers the player is asked\n"
    "  --progress FILE     where the progress is kept between runs (default: the quiz-progress\n"
    "                      store in manna's state folder)\n"
    "  --fresh             forget the progress and start with the first questions\n"
    "\n"
    "Exit 0 played, 1 the quiz did not end, 2 bad usage or a level table that cannot be read.\n");

// The four objects are constructed in the order they stand here, so their entries keep that order
// among themselves.
const CommandDetailsRegistrar pack(
    "pack",
    "  CONTENT_DIR     a content folder with its package.json (docs/package-formats.md)\n"
    "  --package NAME  the package name;  --version V  the version\n"
    "  --out DIR       the server root: files go to DIR/NAME/\n"
    "  --key KEYFILE   the private key `manna keygen` wrote\n");

const CommandDetailsRegistrar serve(
    "serve",
    "  DIR                 the server root (as `manna pack --out` writes it)\n"
    "  --port P            the port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
    "  --update-data FILE  answered at /update-data, read at each request\n"
    "  --quiet             no line per request\n"
    "\n"
    "Runs until SIGINT or SIGTERM. For development and tests: a connection gets 5 s to send its\n"
    "whole request and 256 are served at once. Production traffic belongs to a CDN or a static\n"
    "HTTP server serving the same folder.\n");

// The lone "\n" literal prints the blank line that sets the closing remark apart from the options.
const CommandDetailsRegistrar keygen(
    "keygen",
    "  --out DIR  writes DIR/package-signing.key (mode 0600) and DIR/package-signing.pub\n"
    "  --force    replace an existing pair\n"
    "\n"
    "Prints the public key for resource.publicKey; resource.publicKeyFile may name the .pub.\n");

}  // namespace
}  // namespace manna::app
