#pragma once
// Text helpers every subsystem shares: locale-independent number text, the
// shell's boolean words, and enumeration names.

#include <cstdint>
#include <string>
#include <string_view>

namespace manna::core {

// "True" or "False", as the shell writes booleans into messages.
inline const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Shortest round-trip text of a float or double, '.' as decimal point.
std::string FloatText(float value);
std::string DoubleText(double value);

// Fixed decimals, '.' as decimal point whatever the locale ("1.50").
std::string FixedText(double value, int decimals);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Text safe inside SVG/XML character data and attribute values.
std::string EscapeXml(std::string_view text);

}  // namespace manna::core
