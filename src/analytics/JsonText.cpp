#include "analytics/JsonText.h"

namespace MobileApp::Analytics {

namespace {
constexpr int kIndent = 2;
constexpr auto kOnInvalidUtf8 = nlohmann::ordered_json::error_handler_t::replace;
}  // namespace

// The library's own serializer, bound once to our buffer: dump() would build a
// new string, output adapter and indent string for every event.
struct JsonText::Writer {
    explicit Writer(std::string& buffer)
        : serializer(nlohmann::detail::output_adapter<char>(buffer), ' ', kOnInvalidUtf8) {}
    nlohmann::detail::serializer<nlohmann::ordered_json> serializer;
};

JsonText::JsonText() : writer_(std::make_unique<Writer>(buffer_)) {}

JsonText::~JsonText() = default;

const std::string& JsonText::Indented(const nlohmann::ordered_json& value) {
    buffer_.clear();
    writer_->serializer.dump(value, true, false, kIndent);
    return buffer_;
}

std::string JsonText::IndentedCopy(const nlohmann::ordered_json& value) {
    return value.dump(kIndent, ' ', false, kOnInvalidUtf8);
}

std::string JsonText::Compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, kOnInvalidUtf8);
}

}  // namespace MobileApp::Analytics
