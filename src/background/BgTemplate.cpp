#include "background/BgTemplate.h"

#include <nlohmann/json.hpp>

#include "platform/assets/module/ResourceModule.h"
#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"

namespace Main::GameBg {

using manna::assets::AssetType;
using manna::assets::ResourceModule;
using manna::engine::Engine;

namespace {

// A missing key passes, since both pairs are optional; only a value that is present and malformed
// fails. [1, 2] passes, while [1] and [1, "2"] do not.
bool IsPair(const nlohmann::json& node, const char* key) {
    if (!node.contains(key))
        return true;
    const auto& v = node[key];
    return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number();
}

// Checks what the engine's instantiation would trip on, so that a bad
// template is refused before any object of it exists.
bool CheckNode(const nlohmann::json& node, const std::string& where, std::string& fault) {
    if (!node.is_object()) {
        fault = where + " is not a JSON object";
        return false;
    }
    // The name is only a label for the messages below; an object without one is called by its
    // place in the tree.
    const std::string name =
        node.contains("name") && node["name"].is_string() ? node["name"].get<std::string>() : where;
    if (node.contains("name") && !node["name"].is_string()) {
        fault = where + ": \"name\" is not a string";
        return false;
    }
    if (!IsPair(node, "position") || !IsPair(node, "scale")) {
        fault = "object '" + name + "': position and scale must be pairs of numbers";
        return false;
    }
    if (node.contains("active") && !node["active"].is_boolean()) {
        fault = "object '" + name + "': \"active\" is not true or false";
        return false;
    }
    if (node.contains("components")) {
        if (!node["components"].is_array()) {
            fault = "object '" + name + "': \"components\" is not an array";
            return false;
        }
        for (const auto& c : node["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                fault = "object '" + name + "': a component has no \"type\"";
                return false;
            }
            const auto type = c["type"].get<std::string>();
            // The type must already be registered at this point, which is why Instantiate
            // registers the skeleton components before it calls CheckNode.
            if (!manna::engine::ComponentTypes::Instance().Has(type)) {
                fault = "object '" + name + "': unknown component type '" + type + "'";
                return false;
            }
        }
    }
    if (node.contains("children")) {
        if (!node["children"].is_array()) {
            fault = "object '" + name + "': \"children\" is not an array";
            return false;
        }
        // Goes depth first and stops at the first fault, which is passed up unchanged. A nameless
        // child of "a" with position [1] is reported as object 'a child of 'a''.
        for (const auto& child : node["children"])
            if (!CheckNode(child, "a child of '" + name + "'", fault))
                return false;
    }
    return true;
}

}  // namespace

bool BgTemplate::Exists(const std::string& path) {
    return ResourceModule::LoadBuiltinResource(Engine::Require(), path, AssetType::SceneTemplate) !=
           nullptr;
}

manna::engine::SceneObject* BgTemplate::Instantiate(const std::string& path,
                                                    manna::engine::SceneObject* parent) {
    auto& engine = Engine::Require();
    const auto asset = ResourceModule::LoadBuiltinResource(engine, path, AssetType::SceneTemplate);
    if (!asset)
        return nullptr;
    auto fail = [&](const std::string& why) {
        engine.log().Write(manna::engine::LogType::Error,
                           "Failed to load scene template '" + path + "': " + why);
        return nullptr;
    };
    // Tested on the raw text, ahead of the parser and of CheckNode, which recurses once for each
    // level of children. The returned value is the reason for the refusal.
    if (auto deep = manna::core::CheckJsonDepth(asset->text()))
        return fail(*deep);
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw,
    // hence the test that follows.
    const auto json = nlohmann::json::parse(asset->text(), nullptr, false);
    if (json.is_discarded())
        return fail("not valid JSON");
    manna::skeleton::RegisterSkeletonComponents();
    std::string fault;
    if (!CheckNode(json, "template", fault))
        return fail(fault);
    // CheckNode covers only the fields it knows, so building can still throw, for example over a
    // component's own settings; that too becomes a log line and null.
    try {
        return engine.Instantiate(json, parent);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace Main::GameBg
