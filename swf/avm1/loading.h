// Loads that scripts start: movies into clips and levels (loadMovie, loadMovieNum,
// MovieClipLoader), variables into clips (loadVariables) and LoadVars objects.
// The machine only describes them; the host fetches and answers later, between
// frames, through the functions below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::swf::avm1 {

class Clip;
class Object;
class Vm;

struct LoadRequest {
    enum class Kind : uint8_t {
        Movie,     // a movie into `target` or `level`
        Unload,    // empties `target` or removes `level`
        Variables, // name=value pairs into `target` or `level`
        Vars,      // a LoadVars load: the text goes to `receiver`'s onData
        Navigate,  // a page opens (getURL, LoadVars.send): nothing comes back
    };
    Kind kind = Kind::Movie;
    std::string url;
    // 0: a plain GET; 1: GET with `form` in the query; 2: POST with `form` as the body.
    int method = 0;
    std::string form;           // the variables sent, already form-encoded
    std::string contentType;    // of a POST body ("" : the form type)
    Clip* target = nullptr;     // a clip, or nullptr with
    int level = -1;             // a level
    Object* loader = nullptr;   // a MovieClipLoader whose listeners hear of the load
    Object* receiver = nullptr; // the LoadVars that gets the text
    std::string window;         // Navigate: the window named
};

// "name=value&..." pairs: escaped as escape() does (%XX for all but letters and digits).
std::string escapeForm(std::string_view s);
// The pairs of an encoded form in order, '+' read as a space.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view text);
// The form a clip's or an object's enumerable variables make (name=value&...).
std::string encodeVariables(Vm& vm, Object* o);
// The HTML form encoding of that same text (spaces as '+', as a browser sends them).
std::string formForLog(std::string_view escapedForm);

// Installs LoadVars (loadvars_class.cpp).
void installLoadVars(Vm& vm);
// A LoadVars load ended: sets its byte counts and calls its onData with the text
// (`ok` false: with undefined).
void loadVarsDone(Vm& vm, Object* vars, bool ok, std::string_view text);
} // namespace vexlo::swf::avm1
