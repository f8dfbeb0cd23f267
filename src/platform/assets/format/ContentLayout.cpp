#include "platform/assets/format/ContentLayout.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include "platform/core/JsonDepth.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string reason) {
    throw PackageFormatError(std::move(reason));
}

struct BundleRule {
    std::string name;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    // The globs split into segments once (views into include and exclude).
    std::vector<std::vector<std::string_view>> includeSegments;
    std::vector<std::vector<std::string_view>> excludeSegments;
    std::optional<AssetKind> kind;
    std::vector<std::string> tags;
    bool addressByName = false;
};

struct FolderFile {
    std::string path;  // relative, '/'-separated
    bool symlink = false;
};

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        Fail(fmt::format("cannot read {}", QuoteForMessage(file.string())));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        Fail(fmt::format("cannot read {}", QuoteForMessage(file.string())));
    return text.str();
}

std::vector<std::string> StringList(const nlohmann::json& bundle, const std::string& where,
                                    const char* member, bool required) {
    std::vector<std::string> out;
    const auto it = bundle.find(member);
    if (it == bundle.end()) {
        if (required)
            Fail(fmt::format("{}: missing '{}'", where, member));
        return out;
    }
    if (!it->is_array())
        Fail(fmt::format("{}: '{}' is not an array of strings", where, member));
    for (const auto& item : *it) {
        if (!item.is_string())
            Fail(fmt::format("{}: '{}' is not an array of strings", where, member));
        out.push_back(item.get<std::string>());
    }
    if (required && out.empty())
        Fail(fmt::format("{}: '{}' is empty", where, member));
    return out;
}

BundleRule ParseRule(const nlohmann::json& b, size_t index) {
    std::string where = fmt::format("bundle {}", index);
    if (!b.is_object())
        Fail(where + " is not an object");
    BundleRule rule;
    const auto name = b.find("name");
    if (name == b.end() || !name->is_string())
        Fail(where + ": missing 'name'");
    rule.name = name->get<std::string>();
    if (auto bad = CheckBundleName(rule.name))
        Fail(fmt::format("{}: {}", where, *bad));
    where = fmt::format("bundle '{}'", rule.name);
    rule.include = StringList(b, where, "include", true);
    rule.exclude = StringList(b, where, "exclude", false);
    for (auto& tag : StringList(b, where, "tags", false)) {
        if (auto bad = CheckTag(tag))
            Fail(fmt::format("{}: {}", where, *bad));
        if (std::find(rule.tags.begin(), rule.tags.end(), tag) == rule.tags.end())
            rule.tags.push_back(tag);
    }
    if (const auto kind = b.find("kind"); kind != b.end()) {
        const auto text = kind->is_string() ? kind->get<std::string>() : kind->dump();
        rule.kind = KindFromText(text);
        if (!rule.kind)
            Fail(fmt::format("{}: unknown kind {}", where, QuoteForMessage(text)));
    }
    if (const auto address = b.find("address"); address != b.end()) {
        const auto text = address->is_string() ? address->get<std::string>() : address->dump();
        if (text != "path" && text != "name")
            Fail(fmt::format("{}: 'address' must be \"path\" or \"name\", not {}", where,
                             QuoteForMessage(text)));
        rule.addressByName = text == "name";
    }
    return rule;
}

std::vector<BundleRule> ParseRules(const fs::path& folder) {
    const fs::path file = folder / ContentLayout::kLayoutFile;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        Fail(fmt::format("{} is missing", ContentLayout::kLayoutFile));
    const std::string text = ReadWhole(file);
    if (auto deep = core::CheckJsonDepth(text))
        Fail(fmt::format("{} is not valid JSON: {}", ContentLayout::kLayoutFile, *deep));
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        Fail(fmt::format("{} is not valid JSON: {}", ContentLayout::kLayoutFile, e.what()));
    }
    if (!doc.is_object())
        Fail(fmt::format("{} is not a JSON object", ContentLayout::kLayoutFile));
    const auto bundles = doc.find("bundles");
    if (bundles == doc.end() || !bundles->is_array() || bundles->empty())
        Fail(fmt::format("{} lists no bundles", ContentLayout::kLayoutFile));
    std::vector<BundleRule> rules;
    std::unordered_set<std::string> names;
    for (size_t i = 0; i < bundles->size(); ++i) {
        rules.push_back(ParseRule((*bundles)[i], i));
        if (!names.insert(rules[i].name).second)
            Fail(fmt::format("two bundles are named '{}'", rules[i].name));
    }
    return rules;
}

std::vector<FolderFile> Walk(const fs::path& folder) {
    std::vector<FolderFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    if (ec)
        Fail(fmt::format("cannot list the folder: {}", ec.message()));
    for (; it != end; it.increment(ec)) {
        if (ec)
            Fail(fmt::format("cannot list the folder: {}", ec.message()));
        const auto status = it->symlink_status(ec);
        const bool link = fs::is_symlink(status);
        if (!link && !fs::is_regular_file(status))
            continue;
        files.push_back({it->path().lexically_relative(folder).generic_string(), link});
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

// Classic wildcard match of one path segment: '*' any run, '?' one byte.
bool SegmentMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        out.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

bool MatchSegments(const std::vector<std::string_view>& pat, size_t p,
                   const std::vector<std::string_view>& path, size_t t) {
    if (p == pat.size())
        return t == path.size();
    if (pat[p] == "**") {
        // At the end of a glob, "**" means what is inside: at least one segment.
        const size_t least = p + 1 == pat.size() ? t + 1 : t;
        for (size_t skip = least; skip <= path.size(); ++skip)
            if (MatchSegments(pat, p + 1, path, skip))
                return true;
        return false;
    }
    return t < path.size() && SegmentMatch(pat[p], path[t]) &&
           MatchSegments(pat, p + 1, path, t + 1);
}

using Segments = std::vector<std::string_view>;

bool Matches(const BundleRule& rule, const Segments& path) {
    const auto hit = [&](const Segments& glob) { return MatchSegments(glob, 0, path, 0); };
    return std::any_of(rule.includeSegments.begin(), rule.includeSegments.end(), hit) &&
           std::none_of(rule.excludeSegments.begin(), rule.excludeSegments.end(), hit);
}

// The rules a file can belong to, by the first segment of its path. A rule
// whose include globs all start with a plain folder or file name is tried
// only on files under those names; one with a wildcard there, on every file.
// A package of a hundred thousand bundles, each a folder, is then read in
// time linear in its files rather than files times bundles.
class RuleIndex {
public:
    explicit RuleIndex(const std::vector<BundleRule>& rules) {
        for (size_t r = 0; r < rules.size(); ++r) {
            const auto& globs = rules[r].includeSegments;
            const bool wild = std::any_of(globs.begin(), globs.end(), [](const Segments& glob) {
                return glob[0].find_first_of("*?") != std::string_view::npos;
            });
            if (wild) {
                wild_.push_back(static_cast<int32_t>(r));
                continue;
            }
            for (const auto& glob : globs) {
                auto& list = byFirst_[glob[0]];
                if (list.empty() || list.back() != static_cast<int32_t>(r))
                    list.push_back(static_cast<int32_t>(r));
            }
        }
    }

    // Calls visit(r) for each rule that may include a path of these
    // segments, each once and in the rules' order.
    template <typename Visit>
    void ForEachCandidate(const Segments& path, Visit&& visit) const {
        static const std::vector<int32_t> kNone;
        const auto found = byFirst_.find(path[0]);
        const auto& named = found == byFirst_.end() ? kNone : found->second;
        size_t w = 0, n = 0;
        while (w < wild_.size() || n < named.size()) {
            if (n == named.size() || (w < wild_.size() && wild_[w] < named[n]))
                visit(wild_[w++]);
            else
                visit(named[n++]);
        }
    }

private:
    std::vector<int32_t> wild_;
    std::unordered_map<std::string_view, std::vector<int32_t>> byFirst_;
};

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) {
    return MatchSegments(Split(pattern), 0, Split(path), 0);
}

AssetKind DefaultKindFor(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    const auto slash = fileName.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return AssetKind::Bytes;
    std::string ext(fileName.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    static const char* const kText[] = {".json", ".txt", ".csv", ".xml", ".yaml", ".yml", ".md"};
    if (std::find(std::begin(kText), std::end(kText), ext) != std::end(kText))
        return AssetKind::Text;
    if (ext == ".scene")
        return AssetKind::SceneTemplate;
    if (ext == ".ttf" || ext == ".otf")
        return AssetKind::Font;
    return AssetKind::Bytes;
}

ContentLayout ContentLayout::Read(const fs::path& given) {
    // "content/" and "content" walk alike; relative paths are taken against this.
    std::string text = given.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const fs::path folder = text;
    ContentLayout layout;
    layout.folder_ = folder;
    try {
        auto rules = ParseRules(folder);
        for (auto& rule : rules) {
            for (const auto& glob : rule.include)
                rule.includeSegments.push_back(Split(glob));
            for (const auto& glob : rule.exclude)
                rule.excludeSegments.push_back(Split(glob));
        }
        const RuleIndex index(rules);
        std::vector<std::vector<ContentAsset>> perBundle(rules.size());
        for (const auto& file : Walk(folder)) {
            if (file.path == kLayoutFile)
                continue;
            int32_t owner = -1;
            const Segments segments = Split(file.path);
            index.ForEachCandidate(segments, [&](int32_t r) {
                if (!Matches(rules[r], segments))
                    return;
                if (owner >= 0)
                    Fail(fmt::format("content file {} is included by bundles '{}' and '{}'",
                                     QuoteForMessage(file.path), rules[owner].name, rules[r].name));
                owner = r;
            });
            if (owner < 0)
                continue;
            if (file.symlink)
                Fail(fmt::format("content file {} is a symbolic link", QuoteForMessage(file.path)));
            const auto& rule = rules[owner];
            ContentAsset asset;
            asset.path = file.path;
            asset.info.address =
                rule.addressByName ? file.path.substr(file.path.rfind('/') + 1) : file.path;
            if (auto bad = CheckAddress(asset.info.address))
                Fail(fmt::format("content file {}: {}", QuoteForMessage(file.path), *bad));
            asset.info.bundle = owner;
            asset.info.kind = rule.kind.value_or(DefaultKindFor(file.path));
            asset.info.tags = rule.tags;
            perBundle[owner].push_back(std::move(asset));
        }
        for (size_t r = 0; r < rules.size(); ++r) {
            if (perBundle[r].empty())
                Fail(fmt::format("bundle '{}' includes no file", rules[r].name));
            auto& list = perBundle[r];
            std::sort(list.begin(), list.end(),
                      [](const auto& a, const auto& b) { return a.info.address < b.info.address; });
            ContentBundle bundle{rules[r].name, {}};
            for (auto& asset : list) {
                bundle.assets.push_back(static_cast<int32_t>(layout.assets_.size()));
                layout.assets_.push_back(std::move(asset));
            }
            layout.bundles_.push_back(std::move(bundle));
        }
        layout.byAddress_.reserve(layout.assets_.size());
        for (size_t i = 0; i < layout.assets_.size(); ++i) {
            const auto& a = layout.assets_[i];
            const auto [it, fresh] =
                layout.byAddress_.emplace(a.info.address, static_cast<int32_t>(i));
            if (!fresh)
                Fail(fmt::format("content files {} and {} both have the address {}",
                                 QuoteForMessage(layout.assets_[it->second].path),
                                 QuoteForMessage(a.path), QuoteForMessage(a.info.address)));
        }
    } catch (const PackageFormatError& e) {
        Fail(fmt::format("Failed to read content folder {}: {}", QuoteForMessage(folder.string()),
                         e.what()));
    }
    return layout;
}

const ContentAsset* ContentLayout::FindAsset(std::string_view address) const {
    const auto it = byAddress_.find(address);
    return it == byAddress_.end() ? nullptr : &assets_[it->second];
}

std::vector<const ContentAsset*> ContentLayout::AssetsWithTag(std::string_view tag) const {
    std::vector<const ContentAsset*> out;
    for (const auto& a : assets_)
        if (a.info.HasTag(tag))
            out.push_back(&a);
    return out;
}

std::optional<std::string> ContentLayout::ReadAsset(std::string_view address) const {
    const ContentAsset* asset = FindAsset(address);
    if (!asset)
        return std::nullopt;
    try {
        return ReadWhole(FileOf(*asset));
    } catch (const PackageFormatError& e) {
        Fail(fmt::format("content asset {}: {}", QuoteForMessage(address), e.what()));
    }
}

}  // namespace manna::assets
