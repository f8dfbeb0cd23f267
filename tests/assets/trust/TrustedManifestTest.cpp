// The trust gate: every manifest the shell uses passes TrustedManifest::Admit.
// Each check it makes has a case here that fails when the check is removed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/RolloutBucket.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"

using namespace manna::assets;

namespace {

constexpr int64_t kNow = 2000000000;  // 2033-05-18

std::string ManifestBytes(const std::string& version, int64_t sequence,
                          int64_t expiresAt = kNow + 3600, const std::string& package = "Game") {
    const std::string hash = Sha256::HexOf(version);
    std::vector<BundleInfo> bundles{{"main", BundleFileName(hash), 10, hash}};
    std::vector<AssetInfo> assets{{"Config/a.json", 0, AssetKind::Text, {}}};
    return Manifest::Build(package, version, std::move(bundles), std::move(assets),
                           {sequence, expiresAt})
        .Serialize();
}

// An in-memory store that counts its saves and can be made to fail.
class MemoryStore final : public AcceptedSequenceStore {
public:
    std::optional<AcceptedSequence> Load() const override {
        if (failLoad)
            throw std::runtime_error("Failed to read the accepted sequence: broken");
        return kept;
    }
    void Save(const AcceptedSequence& accepted) const override {
        if (failSave)
            throw std::runtime_error("Failed to write 'sequence': disk full");
        kept = accepted;
        ++saves;
    }
    mutable std::optional<AcceptedSequence> kept;
    mutable int saves = 0;
    bool failLoad = false;
    bool failSave = false;
};

struct Gate {
    PrivateKey key = PrivateKey::Generate();
    MemoryStore store;
    ManifestAdmission Admit(const std::string& bytes, const std::string& signature,
                            const std::string& version = "1.0.0", int64_t now = kNow,
                            RollbackPolicy policy = RollbackPolicy::Checked,
                            std::optional<AcceptedSequence> active = std::nullopt) {
        return TrustedManifest::Admit({.bytes = bytes,
                                       .signature = signature,
                                       .package = "Game",
                                       .version = version,
                                       .now = now,
                                       .rollback = policy,
                                       .sequences = &store,
                                       .active = std::move(active)},
                                      key.Public());
    }
    ManifestAdmission AdmitSigned(const std::string& bytes, const std::string& version = "1.0.0",
                                  int64_t now = kNow,
                                  RollbackPolicy policy = RollbackPolicy::Checked) {
        return Admit(bytes, key.Sign(bytes), version, now, policy);
    }
};

std::string RefusalOf(const ManifestAdmission& a) {
    return a.refusal ? a.refusal->message : "(admitted)";
}

}  // namespace

// Guards each refusal of the gate, its reason and its text: the signature
// before anything else (an unsigned document that would not even parse is
// refused for its signature), then the content, the expiry at the very second
// it falls, and the sequence.
TEST(TrustedManifest, RefusesWhatFailsAnyCheckWithItsReason) {
    struct Case {
        const char* name;
        std::function<ManifestAdmission(Gate&)> admit;
        ManifestRefusalReason reason;
        std::string message;
    };
    const std::string file = "Failed to load manifest 'Game_1.0.0.manifest': ";
    const std::vector<Case> cases = {
        {"a signature of the wrong length",
         [](Gate& g) { return g.Admit(ManifestBytes("1.0.0", 1), "abc"); },
         ManifestRefusalReason::Signature, file + "signature is 3 bytes, not 64"},
        {"another key's signature",
         [](Gate& g) {
             const std::string bytes = ManifestBytes("1.0.0", 1);
             return g.Admit(bytes, PrivateKey::Generate().Sign(bytes));
         },
         ManifestRefusalReason::Signature, file + "signature does not match"},
        {"bytes changed after signing",
         [](Gate& g) {
             const std::string bytes = ManifestBytes("1.0.0", 1);
             return g.Admit(bytes + " ", g.key.Sign(bytes));
         },
         ManifestRefusalReason::Signature, file + "signature does not match"},
        {"unsigned bytes that would not parse",
         [](Gate& g) { return g.Admit("{not json", std::string(64, 'x')); },
         ManifestRefusalReason::Signature, file + "signature does not match"},
        {"signed bytes that do not parse", [](Gate& g) { return g.AdmitSigned("[]"); },
         ManifestRefusalReason::Content, file + "the manifest is not a JSON object"},
        {"another package",
         [](Gate& g) { return g.AdmitSigned(ManifestBytes("1.0.0", 1, kNow + 60, "Other")); },
         ManifestRefusalReason::Content, file + "manifest is for package 'Other' version '1.0.0'"},
        {"another version", [](Gate& g) { return g.AdmitSigned(ManifestBytes("1.0.1", 1)); },
         ManifestRefusalReason::Content, file + "manifest is for package 'Game' version '1.0.1'"},
        {"expired at this very second",
         [](Gate& g) { return g.AdmitSigned(ManifestBytes("1.0.0", 1, kNow)); },
         ManifestRefusalReason::Expired, file + "it expired at 2033-05-18T03:33:20Z"},
        {"a sequence below the accepted one",
         [](Gate& g) {
             g.store.kept = AcceptedSequence{5, "0.9.0"};
             return g.AdmitSigned(ManifestBytes("1.0.0", 4));
         },
         ManifestRefusalReason::Rollback,
         file + "its sequence 4 is below sequence 5, accepted for version '0.9.0': going back "
                "is refused"},
        {"the accepted sequence for another version",
         [](Gate& g) {
             g.store.kept = AcceptedSequence{5, "0.9.0"};
             return g.AdmitSigned(ManifestBytes("1.0.0", 5));
         },
         ManifestRefusalReason::Rollback,
         file + "its sequence 5 was accepted for version '0.9.0' already"},
        {"below the active manifest, with nothing stored",
         [](Gate& g) {
             const std::string bytes = ManifestBytes("1.0.0", 2);
             return g.Admit(bytes, g.key.Sign(bytes), "1.0.0", kNow, RollbackPolicy::Checked,
                            AcceptedSequence{3, "1.1.0"});
         },
         ManifestRefusalReason::Rollback,
         file + "its sequence 2 is below sequence 3, accepted for version '1.1.0': going back "
                "is refused"},
        {"a store that cannot be read",
         [](Gate& g) {
             g.store.failLoad = true;
             return g.AdmitSigned(ManifestBytes("1.0.0", 1));
         },
         ManifestRefusalReason::Store, "Failed to read the accepted sequence: broken"},
        {"a raised sequence that cannot be kept",
         [](Gate& g) {
             g.store.failSave = true;
             return g.AdmitSigned(ManifestBytes("1.0.0", 1));
         },
         ManifestRefusalReason::Store, "Failed to write 'sequence': disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        const auto before = gate.store.kept;
        const ManifestAdmission admitted = c.admit(gate);
        ASSERT_FALSE(admitted);
        EXPECT_FALSE(admitted.manifest);
        ASSERT_TRUE(admitted.refusal);
        EXPECT_EQ(admitted.refusal->reason, c.reason);
        EXPECT_EQ(admitted.refusal->message, c.message);
        EXPECT_EQ(gate.store.saves, 0) << "a refused manifest raised the sequence";
    }
}

// Guards what an admission keeps: the accepted sequence is raised to the
// admitted manifest's and never lowered, the same sequence for the same
// version is admitted again without a write, and the built-in package's
// policy neither checks nor touches the sequence or the expiry.
TEST(TrustedManifest, AdmitsAndRaisesTheAcceptedSequenceOnlyUpwards) {
    Gate gate;
    const std::string first = ManifestBytes("1.0.0", 3);
    auto admitted = gate.AdmitSigned(first);
    ASSERT_TRUE(admitted) << RefusalOf(admitted);
    EXPECT_EQ(admitted.manifest->Version(), "1.0.0");
    EXPECT_EQ(admitted.manifest->Serialize(), first);
    ASSERT_TRUE(gate.store.kept);
    EXPECT_EQ(gate.store.kept->sequence, 3);
    EXPECT_EQ(gate.store.kept->version, "1.0.0");
    EXPECT_EQ(gate.store.saves, 1);

    // Again, a second before it expires: admitted, nothing written.
    admitted = gate.AdmitSigned(ManifestBytes("1.0.0", 3, kNow + 1));
    ASSERT_TRUE(admitted) << RefusalOf(admitted);
    EXPECT_EQ(gate.store.saves, 1);

    admitted = gate.AdmitSigned(ManifestBytes("1.0.1", 7), "1.0.1");
    ASSERT_TRUE(admitted) << RefusalOf(admitted);
    EXPECT_EQ(gate.store.kept->sequence, 7);
    EXPECT_EQ(gate.store.saves, 2);

    // The built-in package: old, expired and below the accepted sequence.
    admitted = gate.AdmitSigned(ManifestBytes("1.0.0", 1, kNow - 3600), "1.0.0", kNow,
                                RollbackPolicy::Unchecked);
    ASSERT_TRUE(admitted) << RefusalOf(admitted);
    EXPECT_EQ(gate.store.kept->sequence, 7);
    EXPECT_EQ(gate.store.saves, 2);
    // ... but never unsigned.
    admitted = gate.Admit(first, std::string(64, '\0'), "1.0.0", kNow, RollbackPolicy::Unchecked);
    EXPECT_FALSE(admitted);
}

// Guards the time the gate compares with: the one passed in, not the
// machine's (a manifest long expired by the machine's clock is admitted at
// an earlier time; one valid today is refused at a later one).
TEST(TrustedManifest, ExpiryReadsTheTimePassedIn) {
    Gate gate;
    const std::string old = ManifestBytes("1.0.0", 1, 1000);
    EXPECT_TRUE(gate.AdmitSigned(old, "1.0.0", 999));
    const auto late = gate.AdmitSigned(old, "1.0.0", 1000);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.refusal->reason, ManifestRefusalReason::Expired);
    EXPECT_EQ(late.refusal->expiredAt, 1000);
}

// Guards the parse in place and the parser readied beside the signature
// check: both give the manifest a plain admission gives, and a readied parser
// never makes an unsigned long document parse.
TEST(TrustedManifest, ReadiedParserAndPaddedBytesAdmitTheSameManifest) {
    std::vector<BundleInfo> bundles;
    std::vector<AssetInfo> assets;
    for (int b = 0; b < 2000; ++b) {
        const std::string hash = Sha256::HexOf(std::to_string(b));
        bundles.push_back({"b" + std::to_string(b), BundleFileName(hash), 100 + b, hash});
    }
    for (int i = 0; i < 20000; ++i)
        assets.push_back(
            {"Folder/asset_" + std::to_string(i) + ".json", i % 2000, AssetKind::Text, {}});
    const std::string bytes =
        Manifest::Build("Game", "1.0.0", std::move(bundles), std::move(assets), {1, kNow + 60})
            .Serialize();
    ASSERT_GE(bytes.size(), size_t{1} << 20);
    std::string padded = bytes + std::string(Manifest::kParsePadding, '\0');
    Gate gate;
    const std::string signature = gate.key.Sign(bytes);
    for (const bool good : {true, false}) {
        ManifestParser parser;
        const auto admitted =
            TrustedManifest::Admit({.bytes = std::string_view(padded.data(), bytes.size()),
                                    .signature = good ? signature : std::string(64, 'x'),
                                    .package = "Game",
                                    .version = "1.0.0",
                                    .now = kNow,
                                    .padding = Manifest::kParsePadding,
                                    .parser = &parser},
                                   gate.key.Public());
        ASSERT_EQ(static_cast<bool>(admitted), good) << RefusalOf(admitted);
        if (good) {
            EXPECT_EQ(admitted.manifest->Serialize(), bytes);
        }
    }
}

namespace {

// 2.0.0 of Game at the share, signed by the gate's key.
std::string RolloutBytes(int32_t share, int64_t sequence = 2) {
    const std::string hash = Sha256::HexOf("2.0.0");
    ManifestTerms terms{sequence, kNow + 3600, share};
    return Manifest::Build("Game", "2.0.0", {{"main", BundleFileName(hash), 10, hash}},
                           {{"Config/a.json", 0, AssetKind::Text, {}}}, terms)
        .Serialize();
}

// A fixed install id whose bucket for Game 2.0.0 lies at or above `low`.
std::string IdAtOrAbove(int32_t low) {
    for (int i = 0;; ++i) {
        const std::string id = Sha256::HexOf("id " + std::to_string(i)).substr(0, 32);
        if (RolloutBucket(id, "Game", "2.0.0") >= low)
            return id;
    }
}

ManifestAdmission AdmitAs(Gate& gate, const std::string& bytes, const std::string& id,
                          std::optional<AcceptedSequence> active) {
    return TrustedManifest::Admit({.bytes = bytes,
                                   .signature = gate.key.Sign(bytes),
                                   .package = "Game",
                                   .version = "2.0.0",
                                   .now = kNow,
                                   .sequences = &gate.store,
                                   .active = std::move(active),
                                   .installId = id},
                                  gate.key.Public());
}

}  // namespace

// Guards against a device outside the share raising its sequence (it would
// then refuse its own active version), a device with nothing active left
// with nothing, and the share overriding the rollback checks.
TEST(TrustedManifest, RolloutShareLeavesDevicesOutBeforeTheSequenceIsRaised) {
    const std::string outside = IdAtOrAbove(1000);
    const AcceptedSequence active{1, "1.0.0"};
    {
        Gate gate;
        gate.store.kept = active;
        const auto admitted = AdmitAs(gate, RolloutBytes(1000), outside, active);
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.refusal->reason, ManifestRefusalReason::OutsideRollout);
        EXPECT_EQ(admitted.refusal->rolloutBasisPoints, 1000);
        EXPECT_EQ(gate.store.saves, 0);
        EXPECT_EQ(gate.store.kept->sequence, 1);
        // Without an id (the publisher's tools), or at a share that takes
        // it in, the same bytes are admitted and the sequence raised.
        EXPECT_TRUE(AdmitAs(gate, RolloutBytes(1000), "", active));
        EXPECT_EQ(gate.store.kept->sequence, 2);
    }
    {
        Gate gate;
        EXPECT_TRUE(AdmitAs(gate, RolloutBytes(0), outside, std::nullopt))
            << "nothing active: the device takes it";
    }
    {
        Gate gate;
        gate.store.kept = AcceptedSequence{2, "2.0.0"};
        EXPECT_TRUE(AdmitAs(gate, RolloutBytes(0), outside, active))
            << "the sequence was accepted already";
    }
    {
        // An old sequence at a full share is still going back.
        Gate gate;
        gate.store.kept = AcceptedSequence{5, "3.0.0"};
        const auto admitted = AdmitAs(gate, RolloutBytes(10000), outside, active);
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.refusal->reason, ManifestRefusalReason::Rollback);
    }
}
