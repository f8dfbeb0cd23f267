/*
 * Builds analytics events and sends them to the host through MobileBase. Numbered events share one
 * path: Get takes a record from the pool, the Put methods fill its map, and Commit writes it as
 * indented JSON, reports it and releases the record. Ad events use the same records but leave as
 * text or a JSON object for the caller to send. Adjust, AppsFlyer and Firebase events need no
 * record and go straight to MobileBase::Set. The pool is shared by all callers without a lock.
 */
#include "analytics/MobileAnalytics.h"

#include <algorithm>

#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"

namespace MobileApp::Analytics {

using nlohmann::ordered_json;

namespace {

ordered_json StringOrNull(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

bool HasText(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The parameters travel in the std::any as compact JSON in a std::string, so a reader has to cast
// to that type. Without parameters the any stays empty, which differs from the text {} that an
// empty object produces.
void SendObjectMapEvent(const std::string& action, const std::optional<std::string>& name,
                        const ordered_json* keyValues) {
    std::any object;
    if (keyValues)
        object = JsonText::Compact(*keyValues);
    MobileBase::Set(action, 0, false, name, std::move(object));
}

}  // namespace

MobileAnalytics::MobileAnalytics(int32_t src, OptString name) : _src(src), _name(std::move(name)) {}

MobileAnalytics::~MobileAnalytics() = default;

// Idle records, used as a stack: Release pushes at the back and Get pops from there, so PoolTop
// shows the record the next Get will return.
std::vector<std::unique_ptr<MobileAnalytics>>& MobileAnalytics::Pool() {
    static std::vector<std::unique_ptr<MobileAnalytics>> pool;
    return pool;
}

size_t MobileAnalytics::PoolCount() {
    return Pool().size();
}

const MobileAnalytics* MobileAnalytics::PoolTop() {
    return Pool().empty() ? nullptr : Pool().back().get();
}

std::unique_ptr<MobileAnalytics> MobileAnalytics::Get(int32_t src, const OptString& name) {
    auto& pool = Pool();
    if (pool.empty())
        return std::unique_ptr<MobileAnalytics>(new MobileAnalytics(src, name));
    auto record = std::move(pool.back());
    pool.pop_back();
    // Reset clears only the map; the source and name of the previous event are still there and
    // must be overwritten below.
    record->Reset();
    record->_src = src;
    record->_name = name;
    return record;
}

void MobileAnalytics::Release(std::unique_ptr<MobileAnalytics> instance) {
    if (instance)
        Pool().push_back(std::move(instance));
}

void MobileAnalytics::Reset() {
    // The scratch object keeps its members: FillScratch overwrites them in
    // place and drops the rest, so it never shows a member of an earlier event.
    _dictionary.clear();
}

// The first value stored for a key wins: Put("mode", "a") and then Put("mode", "b") leaves "a". A
// missing value removes the key, while an empty string counts as a value. Insertion order becomes
// the member order in the JSON.
MobileAnalytics& MobileAnalytics::Put(std::string_view key, const OptString& value) {
    if (key.empty())
        return *this;
    auto it = std::find_if(_dictionary.begin(), _dictionary.end(),
                           [key](const auto& entry) { return entry.first == key; });
    if (!value) {
        if (it != _dictionary.end())
            _dictionary.erase(it);
    } else if (it == _dictionary.end()) {
        _dictionary.emplace_back(key, *value);
    }
    return *this;
}

MobileAnalytics& MobileAnalytics::Put(const StringMap* keyValues) {
    if (!keyValues)
        return *this;
    for (const auto& [key, value] : *keyValues)
        Put(key, value);
    return *this;
}

MobileAnalytics& MobileAnalytics::Put12(const OptString& value1, const OptString& value2) {
    // Checked here because Put would take a missing value as an order to remove the key.
    if (value1)
        Put(EbKey1, value1);
    if (value2)
        Put(EbKey2, value2);
    return *this;
}

MobileAnalytics& MobileAnalytics::Put1(const OptString& value) {
    return Put(EbKey1, value);
}

MobileAnalytics& MobileAnalytics::PutAd1(const OptString& value) {
    return Put(ExtKey1Ad, value);
}

void MobileAnalytics::Fill(ordered_json& target, bool withEventName) const {
    // A map key equal to an earlier member replaces its value in place, so a
    // map entry "eventName" overrides the event name.
    if (withEventName)
        target[std::string(EventName)] = StringOrNull(_name);
    for (const auto& [key, value] : _dictionary)
        target[key] = value;
}

namespace {

void AssignValue(ordered_json& target, const std::optional<std::string>& value) {
    if (!value)
        target = nullptr;
    else if (target.is_string())
        target.get_ref<std::string&>().assign(*value);  // keeps the string's storage
    else
        target = *value;
}

// Sets the member at `index`, reusing the one already there when it has the
// same key; otherwise the members from `index` on are dropped first.
void SetMember(ordered_json::object_t& members, size_t index, std::string_view key,
               const std::optional<std::string>& value) {
    // The index must not exceed members.size(). FillScratch keeps to this by starting at 0 and
    // raising it by one per call, and each call leaves at least index + 1 members.
    const auto at = members.begin() + static_cast<std::ptrdiff_t>(index);
    if (index < members.size() && at->first == key) {
        AssignValue(at->second, value);
        return;
    }
    members.erase(at, members.end());
    // emplace_back does not look for an equal key. No duplicate arises because Put keeps map keys
    // unique and FillScratch handles "eventName" separately.
    members.emplace_back(std::string(key), value ? ordered_json(*value) : ordered_json(nullptr));
}

}  // namespace

void MobileAnalytics::FillScratch() {
    // Same members as Fill: the event name first unless this is an ad event,
    // then the map in order, a map entry "eventName" overriding the name. An
    // event of the same shape as the last one allocates nothing here.
    auto& members = _jObject.get_ref<ordered_json::object_t&>();
    const bool withEventName = _src != ADEventSrc;
    size_t count = 0;
    if (withEventName)
        SetMember(members, count++, EventName, _name);
    for (const auto& [key, value] : _dictionary) {
        // Does not advance count: the value lands in member 0, which already holds the event name.
        if (withEventName && key == EventName)
            AssignValue(members.begin()->second, value);
        else
            SetMember(members, count++, key, value);
    }
    // Example: the last event left name, A, B, C. If this one has name, A, C, then C differs from
    // B at index 2, so B and C are dropped and C is appended. If it has only name and A, count is
    // 2 and this erase drops the rest.
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(count), members.end());
}

void MobileAnalytics::Commit(std::unique_ptr<MobileAnalytics> record) {
    record->FillScratch();
    // Indented returns a reference into the record's buffer, so the record stays out of the pool
    // until Do has returned. An event committed during the call therefore takes another record. If
    // Do throws, the record is destroyed, not pooled.
    MobileBase::Do(MobileConst::Report(), record->_src, false,
                   record->_text.Indented(record->_jObject));
    Release(std::move(record));
}

// Empties the map but does not pool the record, which its holder still owns. The text is a
// separate string and can outlive it.
std::string MobileAnalytics::ToStringAndRelease() {
    FillScratch();
    std::string text = JsonText::IndentedCopy(_jObject);
    Reset();
    return text;
}

ordered_json MobileAnalytics::ToJsonAndRelease() {
    ordered_json object = ordered_json::object();
    Fill(object, _src != ADEventSrc);
    Reset();
    return object;
}

std::unique_ptr<MobileAnalytics> MobileAnalytics::GetAdEvent(
    const OptString& value1, const std::optional<StringMap>& objects) {
    // ADEventSrc makes both output methods leave out the event name, so the empty name given here
    // does not appear.
    auto record = Get(ADEventSrc, std::string());
    record->PutAd1(value1).Put(objects ? &*objects : nullptr);
    return record;
}

void MobileAnalytics::TrackRecordCommit(int32_t src, const OptString& name, const OptString& value1,
                                        const OptString& value2, const StringMap* keyValues) {
    auto record = Get(src, name);
    // Order matters: Put keeps the first value, so value1 and value2 win over map entries with the
    // same keys.
    record->Put12(value1, value2).Put(keyValues);
    Commit(std::move(record));
}

void MobileAnalytics::Track512Commit(const OptString& name, const OptString& value1,
                                     const OptString& value2) {
    TrackRecordCommit(512, name, value1, value2, nullptr);
}

void MobileAnalytics::Track512Commit(const OptString& name, const OptString& value1,
                                     const OptString& value2, const StringMap& keyValues) {
    TrackRecordCommit(512, name, value1, value2, &keyValues);
}

void MobileAnalytics::Track513Commit(const OptString& name, const OptString& value1,
                                     const OptString& value2) {
    TrackRecordCommit(513, name, value1, value2, nullptr);
}

void MobileAnalytics::Track513Commit(const OptString& name, const OptString& value1,
                                     const OptString& value2, const StringMap& keyValues) {
    TrackRecordCommit(513, name, value1, value2, &keyValues);
}

void MobileAnalytics::Track219Commit(const OptString& name, const OptString& value) {
    auto record = Get(219, name);
    record->Put1(value);
    Commit(std::move(record));
}

void MobileAnalytics::TrackAdjustCommit(const OptString& name, const OptString& value1,
                                        const OptString& value2) {
    // The token is written as null when missing, but key1 and key2 are left out when missing or
    // empty: "abc", "" and "x" give token "abc" and key2 "x".
    ordered_json object = ordered_json::object();
    object["token"] = StringOrNull(name);
    if (HasText(value1))
        object["key1"] = *value1;
    if (HasText(value2))
        object["key2"] = *value2;
    MobileBase::Set(MobileConst::ReportAdjustEvent(), 0, false, JsonText::IndentedCopy(object),
                    std::any());
}

void MobileAnalytics::TrackAdjustRevenueCommit(const OptString& name, double revenue,
                                               const OptString& value1, const OptString& value2) {
    ordered_json object = ordered_json::object();
    object["token"] = StringOrNull(name);
    // Written as a JSON number, unlike the map values of a record, which are strings. The library
    // writes NaN or infinity as null.
    object["revenue"] = revenue;
    if (HasText(value1))
        object["key1"] = *value1;
    if (HasText(value2))
        object["key2"] = *value2;
    MobileBase::Set(MobileConst::ReportAdjustRevenueEvent(), 0, false,
                    JsonText::IndentedCopy(object), std::any());
}

void MobileAnalytics::TrackAppsflyerEventCommit(const OptString& name) {
    SendObjectMapEvent(MobileConst::ReportAppsflyerEvent(), name, nullptr);
}

void MobileAnalytics::TrackAppsflyerEventCommit(const OptString& name,
                                                const ordered_json& keyValues) {
    SendObjectMapEvent(MobileConst::ReportAppsflyerEvent(), name, &keyValues);
}

void MobileAnalytics::TrackAppsflyerRevenueEventCommit(const OptString& name) {
    SendObjectMapEvent(MobileConst::ReportAppsflyerRevenueEvent(), name, nullptr);
}

void MobileAnalytics::TrackAppsflyerRevenueEventCommit(const OptString& name,
                                                       const ordered_json& keyValues) {
    SendObjectMapEvent(MobileConst::ReportAppsflyerRevenueEvent(), name, &keyValues);
}

void MobileAnalytics::TrackFirebaseEvent(const OptString& eventName) {
    SendObjectMapEvent(MobileConst::ReportFirebaseEvent(), eventName, nullptr);
}

void MobileAnalytics::TrackFirebaseEvent(const OptString& eventName,
                                         const ordered_json& keyValues) {
    // The parameters become text before MobileBase::Set is called, so the caller's object need not
    // outlive this call.
    SendObjectMapEvent(MobileConst::ReportFirebaseEvent(), eventName, &keyValues);
}

}  // namespace MobileApp::Analytics
