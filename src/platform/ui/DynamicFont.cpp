/*
 * Keeps one process-wide map from key to shared font; a key that was not registered finds null.
 */
#include "platform/ui/DynamicFont.h"

namespace manna::ui {

DynamicFont::DynamicFont(std::string name, std::shared_ptr<const void> asset)
    : name_(std::move(name)), asset_(std::move(asset)) {}

// The map is created on first use, so it exists whenever the first font is registered.
std::map<std::string, std::shared_ptr<DynamicFont>>& FontRegistry::Fonts() {
    static std::map<std::string, std::shared_ptr<DynamicFont>> fonts;
    return fonts;
}

void FontRegistry::RegisterFont(std::shared_ptr<DynamicFont> font, const std::string& alias) {
    if (!font)
        return;
    // The key is copied out first, because font is moved from on the next line.
    const std::string key = alias.empty() ? font->name() : alias;
    Fonts()[key] = std::move(font);
}

std::shared_ptr<DynamicFont> FontRegistry::GetFont(const std::string& name) {
    auto it = Fonts().find(name);
    return it == Fonts().end() ? nullptr : it->second;
}

void FontRegistry::UnregisterFont(const std::string& name) {
    Fonts().erase(name);
}

size_t FontRegistry::Count() {
    return Fonts().size();
}

}  // namespace manna::ui
