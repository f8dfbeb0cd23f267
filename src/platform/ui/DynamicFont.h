#pragma once
// Fonts of the UI: a dynamic font wraps a loaded font asset under a name, and
// the font registry finds fonts by that name (or an alias) for text fields.
// Main thread only.

#include <map>
#include <memory>
#include <string>

namespace manna::ui {

class DynamicFont {
public:
    // asset keeps the font's data alive while the font is in use.
    DynamicFont(std::string name, std::shared_ptr<const void> asset);
    const std::string& name() const { return name_; }
    const std::shared_ptr<const void>& asset() const { return asset_; }

private:
    std::string name_;
    std::shared_ptr<const void> asset_;
};

class FontRegistry {
public:
    // Registers under the alias, or under the font's own name when the alias
    // is empty; a later font of the same key replaces the earlier one.
    static void RegisterFont(std::shared_ptr<DynamicFont> font, const std::string& alias = {});
    static std::shared_ptr<DynamicFont> GetFont(const std::string& name);
    static void UnregisterFont(const std::string& name);
    static size_t Count();

private:
    static std::map<std::string, std::shared_ptr<DynamicFont>>& Fonts();
};

}  // namespace manna::ui
