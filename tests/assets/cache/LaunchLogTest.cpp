// The launch bookkeeping: how attempts end and count, and a damaged record.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/assets/cache/LaunchLog.h"
#include "support/TempDir.h"

namespace {

using manna::assets::LaunchLog;
using manna::assets::LaunchVersion;

LaunchVersion V(const std::string& version, const std::string& content) {
    return {version, "DefaultPackage_" + version + ".manifest", "id-" + version + content, content,
            1};
}

}  // namespace

// Guards the count that marks a release failed: bad attempts in a row of one
// manifest count up, a good end resets it, a neither end leaves it, another
// version starts a new row, an attempt left open counts as bad when the next
// opens, and a failed version is no fallback any more.
TEST(LaunchLog, AttemptsCountInARowAndMarkAVersionFailed) {
    const auto good = V("1.0.0", "a");
    const auto bad = V("1.0.1", "b");
    LaunchLog log;
    log.Open(good, 2);
    log.EndGood();
    EXPECT_EQ(log.lastGood, good);

    log.Open(bad, 2);
    EXPECT_FALSE(log.EndBad("it threw", 2));
    EXPECT_EQ(log.badInARow, 1);
    log.Open(bad, 2);
    log.EndNeither();
    EXPECT_EQ(log.badInARow, 1);
    log.Open(bad, 2);
    log.Open(bad, 2);  // the last process died
    EXPECT_EQ(log.lastCause, "the process ended during the launch");
    EXPECT_TRUE(log.IsFailed(bad));
    EXPECT_TRUE(log.IsFailed(V("1.0.2", "b")));  // the same content, whatever its version
    EXPECT_FALSE(log.IsFailed(V("1.0.2", "c")));
    EXPECT_EQ(log.lastGood, good);
    log.EndBad("again", 2);
    EXPECT_EQ(log.failed.size(), 1u);

    LaunchLog other;
    other.Open(bad, 3);
    other.EndBad("x", 3);
    other.Open(V("1.0.2", "c"), 3);
    other.EndBad("y", 3);
    EXPECT_EQ(other.badInARow, 1);  // a new row for another manifest
    other.Open(good, 3);
    other.EndGood();
    EXPECT_EQ(other.badInARow, 0);
}

// Guards that the record survives a restart whole, and that a damaged one (a
// torn or planted file) starts anew with a message instead of stopping the
// start or being half read.
TEST(LaunchLog, SavedWholeAndDamagedRecordsStartAnew) {
    manna::testing::TempDir temp;
    LaunchLog log;
    log.Open(V("1.0.1", "b"), 2);
    log.lastGood = V("1.0.0", "a");
    log.failed.push_back(V("0.9.0", "z"));
    log.Save(temp.path());
    std::string damage;
    EXPECT_EQ(LaunchLog::Load(temp.path(), &damage), log);
    EXPECT_EQ(damage, "");

    for (const std::string& bytes :
         {std::string("{\"open\": {\"version\": "), std::string("[]"),
          std::string("{\"badInARow\": 3}"), std::string(LaunchLog::kMaxBytes + 10, ' ')}) {
        std::ofstream(temp.path() / LaunchLog::kFileName, std::ios::binary) << bytes;
        damage.clear();
        EXPECT_EQ(LaunchLog::Load(temp.path(), &damage), LaunchLog{});
        EXPECT_NE(damage.find("is damaged and starts anew"), std::string::npos) << bytes.size();
    }
}
