// The pieces of the boot that are pure computation: the update-data record and
// decision, the byte-length text, the time-left text and the progress line.
#include <gtest/gtest.h>

#include "boot/ProcedureDownloadFile.h"
#include "boot/UpdateData.h"
#include "platform/engine/Engine.h"
#include "platform/framework/ByteLengthText.h"
#include "platform/framework/Log.h"

using namespace manna;
using Main::UpdateData;
using Main::UpdateNotice;
using Main::UpdateStyle;
using Main::UpdateType;

namespace {

struct Captured {
    std::vector<std::pair<framework::LogLevel, std::string>> lines;
    Captured() {
        framework::Log::SetObserver(
            [this](framework::LogLevel l, const std::string& t) { lines.emplace_back(l, t); });
    }
    ~Captured() { framework::Log::SetObserver({}); }
};

}  // namespace

// The record must take its fields by name, keep defaults for missing keys,
// ignore extra keys, and tell an empty body (none) from a malformed one.
TEST(UpdateDataRecord, ParsesFieldsDefaultsAndRefusals) {
    const auto data = UpdateData::FromJson(
        R"({"CurrentVersion": "1.2", "UpdateType": 1, "UpdateStyle": "Optional",
            "HostServerURL": "http://a", "FallbackHostServerURL": null, "Other": {}})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->CurrentVersion, "1.2");
    EXPECT_EQ(data->UpdateType, UpdateType::ResourceUpdate);
    EXPECT_EQ(data->UpdateStyle, UpdateStyle::Optional);
    EXPECT_EQ(data->UpdateNotice, UpdateNotice::None);
    EXPECT_EQ(data->HostServerURL, "http://a");
    EXPECT_FALSE(data->FallbackHostServerURL);

    EXPECT_FALSE(UpdateData::FromJson(""));
    EXPECT_FALSE(UpdateData::FromJson(" \n"));
    EXPECT_FALSE(UpdateData::FromJson("null"));
    EXPECT_EQ(UpdateData::FromJson(R"({"UpdateStyle": 7})")->UpdateStyle,
              static_cast<UpdateStyle>(7));
    for (const char* bad : {"{", "[1]", "3", R"({"UpdateType": 1.5})", R"({"UpdateType": "Big"})",
                            R"({"HostServerURL": 3})", R"({"UpdateNotice": 99999999999})"})
        EXPECT_THROW(UpdateData::FromJson(bad), Main::UpdateDataError) << bad;
}

// Every row of the decision table, including the style error line with a
// member name or a decimal number and silence everywhere else.
TEST(UpdateDataDecision, Table) {
    struct Row {
        int32_t type, style, notice;
        bool start;
        const char* errorLine;  // nullptr: nothing logged
    } rows[] = {
        {0, 1, 2, false, nullptr},
        {2, 1, 2, false, nullptr},
        {5, 1, 2, false, nullptr},
        {1, 2, 2, true, nullptr},
        {1, 2, 1, false, nullptr},
        {1, 2, 0, false, nullptr},
        {1, 1, 2, true, nullptr},
        {1, 1, 1, false, nullptr},
        {1, 1, 9, false, nullptr},
        {1, 0, 2, false, "LoadMgr._CheckUpdate, style is error,code:None"},
        {1, 7, 2, false, "LoadMgr._CheckUpdate, style is error,code:7"},
        {1, -3, 0, false, "LoadMgr._CheckUpdate, style is error,code:-3"},
    };
    for (const auto& row : rows) {
        Captured log;
        UpdateData data;
        data.UpdateType = static_cast<UpdateType>(row.type);
        data.UpdateStyle = static_cast<UpdateStyle>(row.style);
        data.UpdateNotice = static_cast<UpdateNotice>(row.notice);
        EXPECT_EQ(Main::ShouldStartDownload(data), row.start)
            << row.type << "/" << row.style << "/" << row.notice;
        if (row.errorLine) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].first, framework::LogLevel::Error);
            EXPECT_EQ(log.lines[0].second, row.errorLine);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

// The byte-length text at each unit boundary.
TEST(ByteLengthText, UnitBoundaries) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.00 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {52428800, "50.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {int64_t{3} << 30 | int64_t{1} << 29, "3.50 GB"},
        {-5, "-5 Bytes"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(framework::ByteLengthText(n), text) << n;
}

// Time left drops whole hours, is 00:00 at no speed, and truncates.
TEST(DownloadProgress, RemainingTime) {
    using GameMain::Procedure::ProcedureDownloadFile;
    EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(100, 0, 0.0f), "00:00");
    EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(100, 0, -1.0f), "00:00");
    EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(3725, 0, 1.0f), "02:05");
    EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(1000, 1, 10.0f), "01:39");
    EXPECT_EQ(ProcedureDownloadFile::GetRemainingTime(int64_t{1} << 40, 0, 1e-30f), "14:07");
}

// The first progress report of 1 MiB in a 0.02 s frame must read 50.00 MB/s
// (one sample), while the time left uses the mean after the second, zero
// sample (26214400 bytes per second); later reports average all samples.
TEST(DownloadProgress, ProgressLineSpeedSamples) {
    engine::Engine engine;
    engine.Step(0.02f);
    Captured log;
    GameMain::Procedure::ProcedureDownloadFile procedure;
    assets::ResourceDownloaderOperation downloader;
    const int64_t total = 1048576 + int64_t{26214400} * 3725;
    downloader.SetTotals(4, total);
    procedure.SetDownloader(downloader);
    downloader.SetOnDownloadProgressCallback([&](int32_t tc, int32_t cc, int64_t tb, int64_t cb) {
        procedure.OnDownloadProgressCallback(tc, cc, tb, cb);
    });
    downloader.ReportProgress(1, 1048576);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, framework::LogLevel::Info);
    EXPECT_EQ(
        log.lines[0].second,
        "正在更新，已更新 1/4 (0.00%) 已更新大小 1.0MB/93126.0MB 当前网速 50.00 MB/s，剩余时间 "
        "02:05");

    // A zero frame time counts as 0.01 s: (52428800 + 0 + 2097152 / 0.01) / 3 samples.
    engine.Step(0.0f);
    downloader.ReportProgress(2, 3145728);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].second.find("当前网速 83.33 MB/s"), std::string::npos)
        << log.lines[1].second;
}

// Progress and size texts round a tie away from zero, as the shell's number
// formatting does.
TEST(DownloadProgress, SizesRoundTiesAwayFromZero) {
    engine::Engine engine;
    engine.Step(0.02f);
    Captured log;
    GameMain::Procedure::ProcedureDownloadFile procedure;
    assets::ResourceDownloaderOperation downloader;
    downloader.SetTotals(1, 1048576);
    procedure.SetDownloader(downloader);
    downloader.SetOnDownloadProgressCallback([&](int32_t tc, int32_t cc, int64_t tb, int64_t cb) {
        procedure.OnDownloadProgressCallback(tc, cc, tb, cb);
    });
    downloader.ReportProgress(0, 262144);  // 0.25 MB -> "0.3"
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second.rfind("正在更新，已更新 0/1 (25.00%) 已更新大小 0.3MB/1.0MB ", 0),
              0u)
        << log.lines[0].second;
}
