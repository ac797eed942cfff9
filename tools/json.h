// Just enough JSON for the corpus's files (index.json, input.json): objects,
// arrays, strings, numbers and literals, read into one plain tree.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::tools {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    const Json* get(const std::string& key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &it->second;
    }
    std::string text(const std::string& key) const {
        const Json* v = get(key);
        return v && v->kind == String ? v->string : std::string();
    }
    double num(const std::string& key) const {
        const Json* v = get(key);
        return v && v->kind == Number ? v->number : 0;
    }
};

// Reads `text` whole into `out`; false, with where it failed in `error`, for
// anything but one valid JSON value nested at most 64 deep.
bool parseJson(std::string_view text, Json& out, std::string& error);

} // namespace vexlo::tools
