// The paths of a document of --json as --build's refusals, --set and --diff name them
// ("chunks[3].patches[0].layers[1].layer.pan"), to and from nlohmann's JSON pointers.
#pragma once

#include <algorithm>
#include <string>

#include "json_render.hpp"

namespace docpath {

using jsonrender::json;

inline json::json_pointer PointerOf(const std::string& path) {
    json::json_pointer pointer;
    std::string part;
    const auto flush = [&] {
        if (!part.empty()) pointer /= part;
        part.clear();
    };
    for (const char c : path) {
        if (c == '.' || c == '[' || c == ']') flush();
        else part += c;
    }
    flush();
    return pointer;
}

// The path of pointer into document: a place in a list as [N], a key behind a dot.
inline std::string PathOf(const json& document, const json::json_pointer& pointer) {
    std::string path;
    json::json_pointer at;
    const std::string text = pointer.to_string();
    for (std::size_t from = 1; from <= text.size() && !text.empty();) {
        const std::size_t slash = std::min(text.find('/', from), text.size());
        const std::string part = text.substr(from, slash - from);
        if (document.at(at).is_array()) path += "[" + part + "]";
        else path += (path.empty() ? "" : ".") + part;
        at /= part;
        from = slash + 1;
    }
    return path;
}

}  // namespace docpath
