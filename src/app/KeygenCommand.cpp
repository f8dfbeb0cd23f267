// manna keygen --out DIR [--force]: a fresh Ed25519 key pair for signing
// package manifests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/Command.h"
#include "platform/assets/trust/Signature.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrivateFile = "package-signing.key";
constexpr const char* kPublicFile = "package-signing.pub";

// The private key is created 0600 from the start, never widened later.
void WriteFile(const fs::path& file, const std::string& text, mode_t mode, bool force) {
    // With force, O_TRUNC empties an existing file for reuse; without it, O_EXCL makes open fail
    // with EEXIST, so a file that appears after Run's own check is still not overwritten.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    const int fd = ::open(file.c_str(), flags, mode);
    if (fd < 0) {
        if (errno == EEXIST)
            throw std::runtime_error("'" + file.string() +
                                     "' exists; pass --force to replace the key pair");
        throw std::runtime_error("cannot write '" + file.string() + "': " + std::strerror(errno));
    }
    // open applies mode only to a file it creates, so a replaced file would keep its old
    // permissions; fchmod sets them, and unlike open's mode it is not cut down by the umask.
    if (force)
        ::fchmod(fd, mode);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition, so the descriptor is released even after a short write,
    // and an error reported only on closing still counts as a failed write.
    if (::close(fd) != 0 || !ok)
        throw std::runtime_error("cannot write '" + file.string() + "'");
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string out = reader.Option("out");
    const bool force = reader.Flag("force");
    reader.RejectUnknown();
    if (out.empty())
        throw UsageError("--out DIR is required");
    if (!reader.Positional().empty())
        throw UsageError("unexpected argument '" + reader.Positional()[0] + "'");

    std::error_code ec;
    // An existing folder is no error and only makes the call return false, so ec decides, not the
    // result.
    fs::create_directories(out, ec);
    if (ec)
        throw std::runtime_error("cannot create '" + out + "': " + ec.message());
    const auto key = assets::PrivateKey::Generate();
    const auto pub = key.Public();
    const fs::path privateFile = fs::path(out) / kPrivateFile,
                   publicFile = fs::path(out) / kPublicFile;
    // Either file alone stops the run before anything is written. With only WriteFile's check, a
    // leftover public key would be noticed after a new private key was already in place.
    if (!force && (fs::exists(privateFile) || fs::exists(publicFile)))
        throw std::runtime_error("a key pair exists in '" + out + "'; pass --force to replace it");
    WriteFile(privateFile, key.Pem(), 0600, force);
    WriteFile(publicFile, pub.Pem(), 0644, force);
    std::printf("Wrote private key %s (keep it secret) and public key %s\n", privateFile.c_str(),
                publicFile.c_str());
    std::printf("Public key for the settings (resource.publicKey): %s\n", pub.Hex().c_str());
    return 0;
}

const CommandRegistrar registrar({"keygen", "keygen --out DIR [--force]",
                                  "make an Ed25519 key pair for signing package manifests", Run});

}  // namespace
}  // namespace manna::app
