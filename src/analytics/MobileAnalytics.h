#pragma once
// The one way the shell reports analytics to the native host.
//
// Static commits for the game logic (Track512Commit and friends, the Adjust,
// AppsFlyer and Firebase commits), and a pooled event record that collects
// string members and turns them into JSON text. The same record carries the
// analytics context of ad requests (GetAdEvent, read by the ad units).
//
// Records come from a last-in-first-out pool without a size limit. Committing
// sends a record and puts it back; the text and object forms clear the record
// and leave it to its owner, so ad events draw on the pool but never refill it.
// A record must not be used after it has been committed or released.
//
// Every text sent is the indented JSON form, members in the order they were
// first set; object maps go as compact JSON. Main thread only; nothing here
// is locked. The facade must be initialised before anything is sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/JsonText.h"
#include "analytics/StringMap.h"

namespace MobileApp::Analytics {

class MobileAnalytics {
public:
    using OptString = std::optional<std::string>;

    // The source of ad event records: their forms carry no "eventName".
    static constexpr int32_t ADEventSrc = -1;

    // --- commits of the game logic ---

    // Sends "eventName", "eb_key1" = value1, "eb_key2" = value2 (each only
    // when given), then the map's entries, with the source as int argument.
    // The forms without a map are the absent map.
    static void Track512Commit(const OptString& name, const OptString& value1,
                               const OptString& value2);
    static void Track512Commit(const OptString& name, const OptString& value1,
                               const OptString& value2, const StringMap& keyValues);
    static void Track513Commit(const OptString& name, const OptString& value1,
                               const OptString& value2);
    static void Track513Commit(const OptString& name, const OptString& value1,
                               const OptString& value2, const StringMap& keyValues);
    static void Track219Commit(const OptString& name, const OptString& value);

    // `name` is the event token that the Adjust service assigns.
    static void TrackAdjustCommit(const OptString& name, const OptString& value1,
                                  const OptString& value2);
    static void TrackAdjustRevenueCommit(const OptString& name, double revenue,
                                         const OptString& value1, const OptString& value2);

    // Object maps are JSON objects; a JSON null stands for an absent map and
    // is sent as the text null.
    static void TrackAppsflyerEventCommit(const OptString& name);
    static void TrackAppsflyerEventCommit(const OptString& name,
                                          const nlohmann::ordered_json& keyValues);
    static void TrackAppsflyerRevenueEventCommit(const OptString& name);
    static void TrackAppsflyerRevenueEventCommit(const OptString& name,
                                                 const nlohmann::ordered_json& keyValues);
    static void TrackFirebaseEvent(const OptString& eventName);
    static void TrackFirebaseEvent(const OptString& eventName,
                                   const nlohmann::ordered_json& keyValues);

    // --- ad events (for the ad units) ---

    // A record with no event name, "ext_key1" = value1 (when given), then the
    // entries of `objects`.
    static std::unique_ptr<MobileAnalytics> GetAdEvent(const OptString& value1,
                                                       const std::optional<StringMap>& objects);

    // The record's indented JSON text; the record is cleared, not pooled.
    std::string ToStringAndRelease();
    // The record as a new JSON object; the record is cleared, not pooled.
    nlohmann::ordered_json ToJsonAndRelease();

    // --- diagnostics ---
    static size_t PoolCount();
    // The record the next event will reuse; null when the pool is empty.
    static const MobileAnalytics* PoolTop();

    int32_t Src() const { return _src; }
    const OptString& Name() const { return _name; }

    MobileAnalytics(const MobileAnalytics&) = delete;
    MobileAnalytics& operator=(const MobileAnalytics&) = delete;
    ~MobileAnalytics();

private:
    static constexpr std::string_view EventName = "eventName";
    static constexpr std::string_view EbKey1 = "eb_key1";
    static constexpr std::string_view EbKey2 = "eb_key2";
    static constexpr std::string_view ExtKey1Ad = "ext_key1";
    static constexpr std::string_view ExtKey2Ad = "ext_key2";  // reserved; nothing writes it

    MobileAnalytics(int32_t src, OptString name);

    static std::vector<std::unique_ptr<MobileAnalytics>>& Pool();
    static std::unique_ptr<MobileAnalytics> Get(int32_t src, const OptString& name);
    static void Release(std::unique_ptr<MobileAnalytics> instance);
    // Sends the record under `Report` and returns it to the pool.
    static void Commit(std::unique_ptr<MobileAnalytics> record);
    static void TrackRecordCommit(int32_t src, const OptString& name, const OptString& value1,
                                  const OptString& value2, const StringMap* keyValues);

    void Reset();
    // Null or empty key: nothing. Null value: removes the key. Otherwise the
    // first value given for a key wins.
    MobileAnalytics& Put(std::string_view key, const OptString& value);
    MobileAnalytics& Put(const StringMap* keyValues);
    MobileAnalytics& Put12(const OptString& value1, const OptString& value2);
    MobileAnalytics& Put1(const OptString& value);
    MobileAnalytics& PutAd1(const OptString& value);

    // Sets the members of `target` from the record: the event name first
    // unless this is an ad event, then the map's entries in order.
    void Fill(nlohmann::ordered_json& target, bool withEventName) const;
    // The same members into the record's own scratch object, in place.
    void FillScratch();

    int32_t _src;
    OptString _name;
    std::vector<std::pair<std::string, std::string>> _dictionary;  // insertion order
    nlohmann::ordered_json _jObject = nlohmann::ordered_json::object();
    JsonText _text;
};

}  // namespace MobileApp::Analytics
