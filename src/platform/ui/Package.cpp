#include "platform/ui/Package.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/tween/Ease.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"

namespace manna::ui {

using nlohmann::json;

std::string ToString(DestroyMethod method) {
    switch (method) {
        case DestroyMethod::Destroy:
            return "Destroy";
        case DestroyMethod::Unload:
            return "Unload";
        case DestroyMethod::None:
            return "None";
        case DestroyMethod::ReleaseResource:
            return "ReleaseResource";
        case DestroyMethod::Custom:
            return "Custom";
    }
    // A value outside the enum, such as 9, is written as its number, "9".
    return std::to_string(static_cast<int32_t>(method));
}

// These spellings are also what a description writes as a resource's "type", because
// FileTypeFromText compares against them; renaming one changes the file format.
std::string ToString(PackageFileType type) {
    switch (type) {
        case PackageFileType::Description:
            return "Description";
        case PackageFileType::Texture:
            return "Texture";
        case PackageFileType::Sound:
            return "Sound";
        case PackageFileType::Font:
            return "Font";
        case PackageFileType::Data:
            return "Data";
    }
    return std::to_string(static_cast<int32_t>(type));
}

namespace {

// Deepest level Build accepts. The root is depth 0 and each level of children adds one, so depth
// 32 is built and 33 refused.
constexpr int kMaxNesting = 32;

// Holding each Package by unique_ptr keeps its address fixed, so pointers already handed out
// survive the growth of the vector.
struct Registry {
    std::vector<std::unique_ptr<Package>> packages;  // order of addition
};
Registry& Packages() {
    static Registry registry;
    return registry;
}

// Without a running engine the message is dropped.
void LogError(const std::string& message) {
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Error, message);
}

// Types a child node may name. NewNode makes a plain component for a name it has no case for, so a
// new type has to be added in both places.
const std::set<std::string>& NodeTypes() {
    static const std::set<std::string> types{"graph",     "image",  "text",
                                             "component", "button", "label"};
    return types;
}

// Types whose nodes may hold children or take a "src". They are also the allowed values of a
// component's "extension", because Build treats its result as a component.
bool IsContainer(const std::string& type) {
    return type == "component" || type == "button" || type == "label";
}

// Reverses ToString by trying each listed value, so the match is exact: "Sound" is found, "sound"
// is not. A new enumerator has to join this list before a description can use it.
std::optional<PackageFileType> FileTypeFromText(const std::string& text) {
    for (auto t : {PackageFileType::Description, PackageFileType::Texture, PackageFileType::Sound,
                   PackageFileType::Font, PackageFileType::Data})
        if (ToString(t) == text)
            return t;
    return std::nullopt;
}

// A plain file name: no folders, nothing that climbs out.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != "." && name != "..";
}

// An absent key passes, since Pair then uses its fallback. A present one must be exactly two
// numbers: [10, 20] passes, [10] and [10, "a"] fail.
bool IsPair(const json& desc, const char* key) {
    if (!desc.contains(key))
        return true;
    const auto& v = desc[key];
    return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number();
}

// Expects IsPair to have accepted this key, because it indexes and converts without looking at
// type or length.
std::pair<float, float> Pair(const json& desc, const char* key, float x, float y) {
    if (!desc.contains(key))
        return {x, y};
    return {desc[key][0].get<float>(), desc[key][1].get<float>()};
}

// The fallback serves for a value of the wrong type as well as for a missing key. Text and Flag
// follow the same pattern, with Text falling back to an empty string.
float Number(const json& desc, const char* key, float fallback) {
    auto it = desc.find(key);
    return it != desc.end() && it->is_number() ? it->get<float>() : fallback;
}

std::string Text(const json& desc, const char* key) {
    auto it = desc.find(key);
    return it != desc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Flag(const json& desc, const char* key, bool fallback) {
    auto it = desc.find(key);
    return it != desc.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Matches against ToString as FileTypeFromText does. CheckNode rejects relations this cannot read,
// which is what lets Fill dereference the result.
std::optional<RelationType> RelationFromText(const std::string& text) {
    for (auto t : {RelationType::Width, RelationType::Height, RelationType::Size,
                   RelationType::Center, RelationType::Middle})
        if (ToString(t) == text)
            return t;
    return std::nullopt;
}

// What Fill reads of a component, or of a child that fills itself in place.
bool CheckControllersAndTransitions(const json& def, const std::string& where, std::string& error) {
    if (def.contains("controllers")) {
        for (const auto& c : def["controllers"]) {
            // Fill reads these fields with get, which throws on a value of another type, so their
            // types are settled here.
            if (!c.is_object() || !c.contains("name") || !c["name"].is_string() ||
                !c.contains("pages") || !c["pages"].is_array()) {
                error = where + ": a controller needs \"name\" and \"pages\"";
                return false;
            }
            for (const auto& p : c["pages"])
                if (!p.is_string()) {
                    error = where + ": controller pages must be names";
                    return false;
                }
        }
    }
    if (def.contains("transitions")) {
        for (const auto& t : def["transitions"]) {
            if (!t.is_object() || !t.contains("name") || !t["name"].is_string() ||
                !t.contains("items") || !t["items"].is_array()) {
                error = where + ": a transition needs \"name\" and \"items\"";
                return false;
            }
            for (const auto& item : t["items"]) {
                if (!item.is_object() || !IsTransitionProperty(Text(item, "property"))) {
                    error = where + ": transition '" + t["name"].get<std::string>() +
                            "' has an item of no known \"property\"";
                    return false;
                }
                // Fill dereferences the result of ParseEase without a test, so an unreadable ease
                // must be stopped here.
                if (item.contains("ease") && !tween::ParseEase(Text(item, "ease"))) {
                    error = where + ": unknown ease '" + Text(item, "ease") + "'";
                    return false;
                }
            }
        }
    }
    return true;
}

// Checks one node desc; on a fault, says what is wrong where.
bool CheckNode(const json& desc, const std::string& where, std::string& error) {
    // Returns false so that each check can end in a single return. The path in where grows with
    // nesting and counts children from 0, as in "component 'Main' child 2 child 0: unknown type
    // 'x'".
    auto fail = [&](const std::string& why) {
        error = where + ": " + why;
        return false;
    };
    if (!desc.is_object())
        return fail("not an object");
    if (!desc.contains("name") || !desc["name"].is_string())
        return fail("no \"name\"");
    const std::string type = Text(desc, "type");
    if (!NodeTypes().count(type))
        return fail("unknown type '" + type + "'");
    // These are the keys ApplyCommon hands to Pair, which needs them in the right shape.
    for (const char* key : {"xy", "size", "pivot", "scale"})
        if (!IsPair(desc, key))
            return fail(std::string("\"") + key + "\" is not a pair of numbers");
    for (const char* key : {"rotation", "alpha", "sortingOrder", "fontSize"})
        if (desc.contains(key) && !desc[key].is_number())
            return fail(std::string("\"") + key + "\" is not a number");
    for (const char* key : {"visible", "touchable"})
        if (desc.contains(key) && !desc[key].is_boolean())
            return fail(std::string("\"") + key + "\" is not true or false");
    for (const char* key : {"src", "package", "text", "title", "icon", "font", "color", "texture"})
        if (desc.contains(key) && !desc[key].is_string())
            return fail(std::string("\"") + key + "\" is not a string");
    // BuildChild takes the "src" path before it looks at the type, and Build makes only
    // containers, so an image with a "src" would not come out as an image.
    if (desc.contains("src") && !IsContainer(type))
        return fail("only components have a \"src\"");
    // ApplyCommon converts both gear fields with get, which throws on a wrong type.
    if (desc.contains("gear")) {
        const auto& g = desc["gear"];
        if (!g.is_object() || !g.contains("controller") || !g["controller"].is_string() ||
            !g.contains("pages") || !g["pages"].is_array())
            return fail("\"gear\" needs \"controller\" and \"pages\"");
        for (const auto& p : g["pages"])
            if (!p.is_string())
                return fail("gear pages must be names");
    }
    if (desc.contains("relations")) {
        if (!desc["relations"].is_array())
            return fail("\"relations\" is not an array");
        for (const auto& r : desc["relations"])
            if (!r.is_object() || !RelationFromText(Text(r, "type")))
                return fail("a relation has no known \"type\"");
    }
    if (desc.contains("children")) {
        // BuildChild does not run Fill on the desc of a "src" node, so children listed there would
        // be ignored; they are refused instead.
        if (!IsContainer(type) || desc.contains("src"))
            return fail("only components without \"src\" have children");
        if (!desc["children"].is_array())
            return fail("\"children\" is not an array");
        size_t i = 0;
        // Stops at the first fault, whose message already carries the full path down to the faulty
        // node.
        for (const auto& child : desc["children"])
            if (!CheckNode(child, where + " child " + std::to_string(i++), error))
                return false;
        // Among child nodes, only one with "children" goes through Fill with its own desc, so on
        // other nodes these two keys are not read and not checked.
        if (!CheckControllersAndTransitions(desc, where, error))
            return false;
    }
    return true;
}

// Checks a top-level definition, with CheckNode doing the same for what lies below it. A missing
// "extension" is accepted and becomes a plain component in Build.
bool CheckComponent(const json& def, std::string& error) {
    if (!def.is_object() || !def.contains("name") || !def["name"].is_string()) {
        error = "a component has no \"name\"";
        return false;
    }
    const std::string where = "component '" + def["name"].get<std::string>() + "'";
    if (def.contains("extension") && !IsContainer(Text(def, "extension"))) {
        error = where + ": unknown extension '" + Text(def, "extension") + "'";
        return false;
    }
    if (!IsPair(def, "size")) {
        error = where + ": \"size\" is not a pair of numbers";
        return false;
    }
    if (def.contains("children")) {
        if (!def["children"].is_array()) {
            error = where + ": \"children\" is not an array";
            return false;
        }
        size_t i = 0;
        for (const auto& child : def["children"])
            if (!CheckNode(child, where + " child " + std::to_string(i++), error))
                return false;
    }
    return CheckControllersAndTransitions(def, where, error);
}

UiObjectPtr NewNode(const std::string& type) {
    if (type == "graph")
        return std::make_shared<Graph>();
    if (type == "image")
        return std::make_shared<Image>();
    if (type == "text")
        return std::make_shared<TextField>();
    if (type == "button")
        return std::make_shared<Button>();
    if (type == "label")
        return std::make_shared<Label>();
    return std::make_shared<UiComponent>();
}

// Lays desc over the node. Most fallbacks are the node's current values, so a node built from a
// "src" keeps its component's size unless desc gives another. Name and sorting order differ:
// without a value in desc, the order goes to 0 whatever it was, and the name is taken from desc in
// every case.
void ApplyCommon(UiObject& node, const json& desc) {
    node.SetName(Text(desc, "name"));
    const auto [x, y] = Pair(desc, "xy", node.x(), node.y());
    node.SetXY(x, y);
    const auto [w, h] = Pair(desc, "size", node.width(), node.height());
    node.SetSize(w, h);
    const auto [px, py] = Pair(desc, "pivot", node.pivotX(), node.pivotY());
    node.SetPivot(px, py);
    const auto [sx, sy] = Pair(desc, "scale", node.scaleX(), node.scaleY());
    node.SetScale(sx, sy);
    node.SetRotation(Number(desc, "rotation", node.rotation()));
    node.SetAlpha(Number(desc, "alpha", node.alpha()));
    node.SetVisible(Flag(desc, "visible", node.visible()));
    node.SetTouchable(Flag(desc, "touchable", node.touchable()));
    node.SetSortingOrder(static_cast<int32_t>(Number(desc, "sortingOrder", 0)));
    if (desc.contains("gear"))
        node.SetPageGear(desc["gear"]["controller"].get<std::string>(),
                         desc["gear"]["pages"].get<std::vector<std::string>>());
}

}  // namespace

std::optional<PackageFile> LoadBuiltinPackageFile(const std::string& name,
                                                  const std::string& extension,
                                                  PackageFileType type,
                                                  DestroyMethod& destroyMethod) {
    // Set before the early returns, so the caller has a defined value even when no file is found.
    destroyMethod = DestroyMethod::Unload;
    const auto* engine = engine::Engine::Current();
    if (!engine || engine->resourcesFolder().empty())
        return std::nullopt;
    const std::filesystem::path relative(name + extension);
    // Joining an absolute path with the / operator below would discard the resources folder, so
    // such a path is refused first.
    if (relative.is_absolute())
        return std::nullopt;
    // A ".." part is refused wherever it stands, even in "a/../b", which would stay inside the
    // folder.
    for (const auto& part : relative)
        if (part == "..")
            return std::nullopt;
    // Binary mode keeps the bytes as they are; text mode would translate line ends on Windows and
    // spoil textures and sounds.
    std::ifstream in(std::filesystem::path(engine->resourcesFolder()) / relative, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // The buffer is shared so that it can travel along with the bytes: whoever keeps the
    // PackageFile keeps the data alive.
    auto bytes = std::make_shared<const std::string>(text.str());
    return PackageFile{*bytes, bytes};
}

Package* Package::AddPackage(const std::string& assetPath) {
    return AddPackage(assetPath, LoadBuiltinPackageFile);
}

Package* Package::AddPackage(const std::string& assetPath, PackageLoader loader) {
    // A path that was added before returns its package without calling the loader again.
    for (const auto& p : Packages().packages)
        if (p->assetPath_ == assetPath)
            return p.get();
    // This text is reported only for an empty loader; Read overwrites it on each of its failures.
    std::string error = "no loader";
    auto package = loader ? Read(assetPath, std::move(loader), error) : nullptr;
    if (!package) {
        LogError("Failed to add UI package '" + assetPath + "': " + error);
        return nullptr;
    }
    // The name is known only after reading, so a second path that carries a name already in use is
    // noticed here. The newly read package is dropped and the registered one returned.
    if (auto* existing = GetByName(package->name_))
        return existing;
    Packages().packages.push_back(std::move(package));
    return Packages().packages.back().get();
}

std::unique_ptr<Package> Package::Prepare(const std::string& assetPath, PackageLoader loader,
                                          std::string& error) {
    if (!loader) {
        error = "no loader";
        return nullptr;
    }
    return Read(assetPath, std::move(loader), error);
}

Package* Package::Add(std::unique_ptr<Package> package) {
    if (!package)
        return nullptr;
    for (const auto& p : Packages().packages)
        if (p->assetPath_ == package->assetPath_)
            return p.get();
    if (auto* existing = GetByName(package->name_))
        return existing;
    Packages().packages.push_back(std::move(package));
    return Packages().packages.back().get();
}

std::unique_ptr<Package> Package::Read(const std::string& assetPath, PackageLoader loader,
                                       std::string& error) {
    std::unique_ptr<Package> package(new Package());
    package->assetPath_ = assetPath;
    // The slash stays in folder_, so it can be put straight before a file name: "ui/Main" gives
    // "ui/", and a path without a slash gives an empty folder.
    const auto slash = assetPath.rfind('/');
    package->folder_ = slash == std::string::npos ? std::string() : assetPath.substr(0, slash + 1);
    package->loader_ = std::move(loader);
    const std::string descriptionName = assetPath + std::string(kDescriptionSuffix);
    DestroyMethod method = DestroyMethod::Unload;
    auto file = package->loader_(descriptionName, std::string(kDescriptionExtension),
                                 PackageFileType::Description, method);
    if (!file) {
        error =
            "description '" + descriptionName + std::string(kDescriptionExtension) + "' not found";
        return nullptr;
    }
    package->description_ = *file;
    // The nesting is measured on the raw bytes, before a deep document can reach the parser or
    // CheckNode, which calls itself once per level of children.
    if (auto deep = core::CheckJsonDepth(file->bytes)) {
        error = "description is not valid JSON: " + *deep;
        return nullptr;
    }
    // With exceptions switched off, malformed JSON comes back as a discarded value instead of a
    // throw.
    const auto description = json::parse(file->bytes.begin(), file->bytes.end(), nullptr, false);
    if (description.is_discarded()) {
        error = "description is not valid JSON";
        return nullptr;
    }
    // Resources are loaded after the whole description has passed, so a rejected package does not
    // ask the loader for them.
    if (!package->ReadDescription(description, error))
        return nullptr;
    package->LoadResources();
    return package;
}

// Fills the members while it checks, so a failure leaves them partly set; Read then discards the
// whole package.
bool Package::ReadDescription(const json& d, std::string& error) {
    if (!d.is_object() || !d.contains("name") || !d["name"].is_string() ||
        d["name"].get<std::string>().empty()) {
        error = "description has no \"name\"";
        return false;
    }
    name_ = d["name"].get<std::string>();
    if (d.contains("dependencies")) {
        if (!d["dependencies"].is_array()) {
            error = "\"dependencies\" is not an array";
            return false;
        }
        for (const auto& entry : d["dependencies"]) {
            if (!entry.is_object()) {
                error = "a dependency is not an object";
                return false;
            }
            std::map<std::string, std::string> table;
            // Values that are not strings are kept as their JSON text, so 3 becomes "3" and true
            // becomes "true".
            for (const auto& [key, value] : entry.items())
                table[key] = value.is_string() ? value.get<std::string>() : value.dump();
            dependencies_.push_back(std::move(table));
        }
    }
    if (d.contains("resources")) {
        if (!d["resources"].is_array()) {
            error = "\"resources\" is not an array";
            return false;
        }
        for (const auto& r : d["resources"]) {
            // An entry that is not an object yields an empty name, which IsPlainFileName refuses,
            // so the lines after that check can treat r as an object.
            const std::string file = r.is_object() ? Text(r, "file") : std::string();
            if (!IsPlainFileName(file)) {
                error = "resource file '" + file + "' is not a plain file name";
                return false;
            }
            // A missing type means Data, while a type that is present but matches no known word is
            // an error.
            const auto type =
                FileTypeFromText(r.contains("type") ? Text(r, "type") : std::string("Data"));
            if (!type) {
                error = "resource file '" + file + "' has an unknown type";
                return false;
            }
            resources_.push_back({file, Text(r, "extension"), *type});
        }
    }
    if (!d.contains("components") || !d["components"].is_array()) {
        error = "description has no \"components\" array";
        return false;
    }
    for (const auto& def : d["components"]) {
        if (!CheckComponent(def, error))
            return false;
        // When two components share a name, the later definition replaces the earlier one.
        components_[def["name"].get<std::string>()] = def;
    }
    return true;
}

// Starts from an empty list, so that loading again does not hold files twice. A file the loader
// cannot supply is logged and skipped, and the package stays usable without it.
void Package::LoadResources() {
    files_.clear();
    for (const auto& r : resources_) {
        DestroyMethod method = DestroyMethod::Unload;
        // With folder_ "ui/" and file "atlas" the loader is asked for "ui/atlas"; the extension
        // goes separately.
        auto file = loader_(folder_ + r.file, r.extension, r.type, method);
        if (!file) {
            LogError("UI package '" + name_ + "': resource file '" + r.file + r.extension +
                     "' not found");
            continue;
        }
        files_.push_back({r.file, r.type, method, *file});
    }
    assetsLoaded_ = true;
}

// Drops only the resource files. The component definitions and the loader stay, so objects can
// still be created and ReloadAssets can fetch the files again.
void Package::UnloadAssets() {
    files_.clear();
    assetsLoaded_ = false;
}

// Does nothing while the assets count as loaded, and that includes a load in which some files were
// missing.
void Package::ReloadAssets() {
    if (!assetsLoaded_)
        LoadResources();
}

// Compares with "file" as the description writes it, without the separate extension. The first
// match wins, and an unknown name gives an empty view. Unloading clears the list the bytes come
// from, so a view must not be kept across it.
std::string_view Package::ResourceBytes(const std::string& fileName) const {
    for (const auto& f : files_)
        if (f.name == fileName)
            return f.file.bytes;
    return {};
}

Package* Package::GetByName(const std::string& name) {
    for (const auto& p : Packages().packages)
        if (p->name_ == name)
            return p.get();
    return nullptr;
}

std::vector<Package*> Package::GetPackages() {
    std::vector<Package*> list;
    for (const auto& p : Packages().packages)
        list.push_back(p.get());
    return list;
}

// Erasing destroys the package, so pointers from AddPackage, GetByName and GetPackages dangle
// afterwards. An unknown name changes nothing.
void Package::RemovePackage(const std::string& name) {
    auto& list = Packages().packages;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p->name_ == name; }),
        list.end());
}

void Package::RemoveAllPackages() {
    Packages().packages.clear();
}

std::vector<std::string> Package::componentNames() const {
    std::vector<std::string> names;
    for (const auto& [name, _] : components_)
        names.push_back(name);
    return names;
}

UiObjectPtr Package::CreateObject(const std::string& packageName, const std::string& resourceName) {
    auto* package = GetByName(packageName);
    if (!package) {
        LogError("Failed to create UI object '" + resourceName + "' of package '" + packageName +
                 "': package not added");
        return nullptr;
    }
    return package->CreateObject(resourceName);
}

UiObjectPtr Package::CreateObject(const std::string& resourceName) {
    return Build(resourceName, 0);
}

// Builds a component by name, with depth counting the levels above it. A component that contains
// itself through "src" ends at the limit: the child at depth 33 is logged and left out, and the
// levels above it are still returned.
UiObjectPtr Package::Build(const std::string& resourceName, int depth) {
    auto it = components_.find(resourceName);
    if (it == components_.end()) {
        LogError("Failed to create UI object '" + resourceName + "' of package '" + name_ +
                 "': no such component");
        return nullptr;
    }
    if (depth > kMaxNesting) {
        LogError("Failed to create UI object '" + resourceName + "' of package '" + name_ +
                 "': components nest too deeply");
        return nullptr;
    }
    const json& def = it->second;
    // CheckComponent let only container types through as "extension", which is why the result of
    // AsCom is dereferenced below without a test.
    auto node = NewNode(def.value("extension", std::string("component")));
    node->SetName(resourceName);
    node->SetSource(name_ + "/" + resourceName);
    Fill(*node->AsCom(), def, depth);
    return node;
}

// Here def is either a top-level component or the desc of a child that lists its own children;
// both use the same keys. Without a "size" the node becomes 0 x 0.
void Package::Fill(UiComponent& node, const json& def, int depth) {
    const auto [w, h] = Pair(def, "size", 0, 0);
    node.SetSize(w, h);
    // Controller clamps the start page itself, so "selected": 9 with 3 pages starts on page 2.
    if (def.contains("controllers"))
        for (const auto& c : def["controllers"])
            node.AddController(std::make_unique<Controller>(
                c["name"].get<std::string>(), c["pages"].get<std::vector<std::string>>(),
                static_cast<int32_t>(Number(c, "selected", 0))));
    // A child that cannot be built is left out, and its siblings are still added.
    if (def.contains("children"))
        for (const auto& desc : def["children"])
            if (auto child = BuildChild(desc, depth + 1))
                node.AddChild(std::move(child));
    // Relations after every child exists, so siblings can be targets.
    if (def.contains("children")) {
        for (const auto& desc : def["children"]) {
            if (!desc.contains("relations"))
                continue;
            UiObject* child = node.GetChild(Text(desc, "name"));
            // BuildChild may have given nothing for this desc, in which case its name can find no
            // child.
            if (!child)
                continue;
            for (const auto& r : desc["relations"]) {
                const std::string target = Text(r, "target");
                // A missing or empty target means the parent itself. A name that no child has
                // drops the relation without a message.
                UiObject* to = target.empty() ? &node : node.GetChild(target);
                if (to)
                    child->AddRelation(to, *RelationFromText(Text(r, "type")));
            }
        }
    }
    if (def.contains("transitions")) {
        for (const auto& t : def["transitions"]) {
            std::vector<TransitionItem> items;
            for (const auto& i : t["items"]) {
                TransitionItem item;
                item.time = Number(i, "time", 0);
                item.target = Text(i, "target");
                item.property = Text(i, "property");
                item.duration = Number(i, "duration", 0);
                item.from = Number(i, "from", 0);
                // A boolean end value is stored as a float, true as 1 and false as 0; Number alone
                // would take true for a wrong type and give 0.
                item.to = i.contains("to") && i["to"].is_boolean()
                              ? (i["to"].get<bool>() ? 1.0f : 0.0f)
                              : Number(i, "to", 0);
                // The name was parsed once during checking, so the result can be dereferenced;
                // without the key the item keeps the ease it was constructed with.
                if (i.contains("ease"))
                    item.ease = *tween::ParseEase(Text(i, "ease"));
                items.push_back(std::move(item));
            }
            node.AddTransition(std::make_unique<Transition>(&node, t["name"].get<std::string>(),
                                                            std::move(items)));
        }
    }
}

// Makes a child either from a component named by "src" or from its own type, then applies desc on
// top, so values given at the place of use win over those of the component.
UiObjectPtr Package::BuildChild(const json& desc, int depth) {
    const std::string type = Text(desc, "type");
    UiObjectPtr node;
    if (desc.contains("src")) {
        // Without "package" the component is sought in this package. Build then runs on source, so
        // references inside a borrowed component resolve against the package it came from.
        const std::string packageName = desc.contains("package") ? Text(desc, "package") : name_;
        Package* source = packageName == name_ ? this : GetByName(packageName);
        if (!source) {
            LogError("Failed to create UI object '" + Text(desc, "src") + "' of package '" +
                     packageName + "': package not added");
            return nullptr;
        }
        // The depth is handed on, so a cycle that runs through several packages also reaches
        // kMaxNesting.
        node = source->Build(Text(desc, "src"), depth);
        if (!node)
            return nullptr;
    } else {
        node = NewNode(type);
    }
    ApplyCommon(*node, desc);
    if (auto* graph = node->AsGraph())
        graph->SetColor(Text(desc, "color"));
    if (auto* image = dynamic_cast<Image*>(node.get())) {
        image->SetTexture(Text(desc, "texture"));
        image->SetColor(Text(desc, "color"));
    }
    if (auto* text = node->AsTextField()) {
        text->SetText(Text(desc, "text"));
        text->SetFont(Text(desc, "font"));
        text->SetFontSize(Number(desc, "fontSize", text->fontSize()));
    }
    // A "src" node has already been through Fill with its component's definition; this fills the
    // nodes that carry their children in desc.
    if (auto* com = node->AsCom(); com && !desc.contains("src") && desc.contains("children"))
        Fill(*com, desc, depth);
    // The title comes after Fill because SetTitle copies it into a child named "title", which has
    // to exist by then. Without the key no call is made, and that child keeps its own text.
    if (auto* label = node->AsLabel()) {
        if (desc.contains("title"))
            label->SetTitle(Text(desc, "title"));
        if (desc.contains("icon"))
            label->SetIcon(Text(desc, "icon"));
    }
    return node;
}

}  // namespace manna::ui
