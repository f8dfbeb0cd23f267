#pragma once
// What `manna run` adds when it runs the sample settings (no --config): the
// sample package built with the project is served on loopback in process,
// with the update data of content/update-data.json, and the settings are
// pointed at it:
//   host (default)  fetches the update data, downloads into the state
//                   folder's cache, a fresh one unless --keep-cache (emptied
//                   only once this process holds the cache's locks);
//                   --server-stopped keeps the cache and stops the server
//                   before the boot
//   web             the same server, no cache
//   offline         the built-in package: the packed sample itself, no server
//   editor          the staged content folder, with the module opened from it
// The public key is the sample's own, made at build time. SampleFiles says
// where all of it is, in the build tree or an installed prefix.

#include <memory>
#include <string>
#include <vector>

#include "app/Command.h"
#include "platform/framework/Settings.h"

namespace manna::assets {
class CacheLock;
class PackageServer;
}  // namespace manna::assets

namespace manna::app {

class SampleRun {
public:
    struct Options {
        std::string playMode = "host";
        bool keepCache = false;
        bool serverStopped = false;  // host mode, cache kept, nothing listening
        bool given = false;          // either option was on the command line
        bool quiet = false;          // no line saying what is served
    };
    // Takes --play-mode NAME, --keep-cache and --server-stopped from the arguments.
    static Options ReadOptions(ArgReader& reader);

    // Applies the options to the sample settings and starts the server when
    // the mode needs one. Throws UsageError for an unknown mode, and
    // std::runtime_error when the sample package was not built.
    SampleRun(framework::Settings& settings, const Options& options);
    ~SampleRun();
    SampleRun(const SampleRun&) = delete;
    SampleRun& operator=(const SampleRun&) = delete;

private:
    // The cache folder's and its packages', held from before the fresh cache
    // is emptied until the run ends.
    std::vector<std::shared_ptr<assets::CacheLock>> cacheLocks_;
    std::unique_ptr<assets::PackageServer> server_;
};

}  // namespace manna::app
