// A scene-object template of the background on arbitrary bytes: it is
// instantiated (and then destroyed) or refused with an error line; nothing
// escapes, crashes or recurses without end.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "background/BgTemplate.h"
#include "platform/engine/Engine.h"

namespace {

// A built-in resources folder holding the template and the shipped
// skeletons, and an engine over it.
struct Scratch {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("manna-scene-fuzz-" + std::to_string(getpid()));
    std::unique_ptr<manna::engine::Engine> engine;
    Scratch() {
        const auto skeletons = std::filesystem::path(Main::GameBg::BgTemplate::Folder) / "Skeleton";
        std::filesystem::create_directories(folder / skeletons);
        std::filesystem::copy(
            std::filesystem::path(MANNA_SOURCE_DIR) / "content/builtin" / skeletons,
            folder / skeletons);
        manna::engine::EngineParams params;
        params.resourcesFolder = folder.string();
        engine = std::make_unique<manna::engine::Engine>(params);
        engine->log().SetSink([](manna::engine::LogType, const std::string&) {});
    }
    ~Scratch() {
        engine.reset();
        std::filesystem::remove_all(folder);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Main::GameBg::BgTemplate;
    static Scratch scratch;
    std::ofstream(scratch.folder / (BgTemplate::Folder + "Fuzz.scene"),
                  std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (auto* object = BgTemplate::Instantiate(BgTemplate::Folder + "Fuzz"))
        scratch.engine->Destroy(object);
    return 0;
}
