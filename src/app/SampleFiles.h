#pragma once
// Where the files of the sample that `manna run` and `manna quiz` default to
// are, found beside the executable so that they work from any folder:
//   installed   <prefix>/share/manna/sample/ (settings.json, update-data.json,
//               packages/, package/, keys/package-signing.pub), with the
//               player's state under $XDG_STATE_HOME/manna (or
//               ~/.local/state/manna), since a prefix may be read-only;
//   build tree  <build>/content/ as the build stages and packs it, the
//               settings of the source tree's content/ and the state in
//               <build>/run.
// A prefix or build tree that is moved keeps working.

#include <filesystem>
#include <string>

namespace manna::app {

struct SampleFiles {
    std::filesystem::path settings;     // the sample settings file
    std::filesystem::path packages;     // the packed package versions (the server root)
    std::filesystem::path content;      // the staged content folder (editor simulation)
    std::filesystem::path publicKey;    // the public key the sample is signed with
    std::filesystem::path stateFolder;  // cache, key-value store, crash reports
    bool installed = false;

    // Never throws; paths that do not exist stay as they would be.
    static SampleFiles Find();
    // The quiz's level table in the staged content.
    std::filesystem::path quizLevels() const { return content / "Config" / "quiz_levels.json"; }
};

}  // namespace manna::app
