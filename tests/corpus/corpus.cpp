#include "tests/corpus/corpus.h"

#include "tools/json.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace vexlo::corpus {

namespace {

using vexlo::tools::Json;

std::string text(const Json& o, const char* key) {
    const Json* v = o.get(key);
    return v && v->kind == Json::String ? v->string : std::string();
}
double number(const Json& o, const char* key, double fallback = 0) {
    const Json* v = o.get(key);
    return v && v->kind == Json::Number ? v->number : fallback;
}
bool boolean(const Json& o, const char* key) {
    const Json* v = o.get(key);
    return v && v->kind == Json::Bool && v->boolean;
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

} // namespace

bool Entry::hasFeature(const std::string& f) const {
    return std::find(features.begin(), features.end(), f) != features.end();
}

std::optional<std::string> findCorpus() {
    if (const char* env = std::getenv("VEXLO_CORPUS"); env != nullptr && *env != '\0') {
        return exists(std::string(env) + "/index.json") ? std::optional<std::string>(env) : std::nullopt;
    }
#ifdef VEXLO_SOURCE_DIR
    std::string dir = std::string(VEXLO_SOURCE_DIR) + "/../shared/corpus";
    if (exists(dir + "/index.json")) {
        return dir;
    }
#endif
    return std::nullopt;
}

bool readIndex(const std::string& dir, std::vector<Entry>& out, std::string& error) {
    std::ifstream in(dir + "/index.json", std::ios::binary);
    if (!in) {
        error = "cannot open " + dir + "/index.json";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string content = buffer.str();
    Json root;
    if (!vexlo::tools::parseJson(content, root, error)) {
        error = "index.json: " + error;
        return false;
    }
    if (root.kind != Json::Array) {
        error = "index.json: expected a list of tests";
        return false;
    }
    const std::string base = dir + "/";
    for (const Json& o : root.array) {
        if (o.kind != Json::Object) {
            continue;
        }
        Entry e;
        e.id = text(o, "id");
        e.swf = base + text(o, "swf");
        e.origin = text(o, "origin");
        e.version = static_cast<int>(number(o, "version"));
        e.compression = text(o, "compression");
        if (const Json* s = o.get("stage_px"); s && s->kind == Json::Array && s->array.size() == 2) {
            e.stageWidth = s->array[0].number;
            e.stageHeight = s->array[1].number;
        }
        e.frameRate = number(o, "frame_rate");
        e.headerFrames = static_cast<int>(number(o, "header_frames"));
        e.showFrames = static_cast<int>(number(o, "show_frames"));
        if (const Json* f = o.get("features"); f && f->kind == Json::Array) {
            for (const Json& x : f->array) {
                e.features.push_back(x.string);
            }
        }
        e.runs = static_cast<int>(number(o, "runs"));
        e.runsAre = text(o, "runs_are");
        if (const Json* t = o.get("tick_rate"); t && t->kind == Json::Number) {
            e.tickRate = t->number;
        }
        e.knownFailureInOrigin = boolean(o, "known_failure_in_origin");
        e.needsInput = boolean(o, "needs_input");
        e.logFetch = boolean(o, "log_fetch");
        if (const Json* v = o.get("viewport"); v && v->kind == Json::Object) {
            e.viewport = Viewport{static_cast<int>(number(*v, "width")),
                                  static_cast<int>(number(*v, "height")), number(*v, "scale_factor", 1)};
        }
        if (const Json* refs = o.get("references"); refs && refs->kind == Json::Array) {
            for (const Json& r : refs->array) {
                Reference ref;
                ref.png = base + text(r, "png");
                ref.afterFrames = static_cast<int>(number(r, "after_frames", 1));
                ref.quality = text(r, "quality");
                ref.note = text(r, "note");
                if (const Json* c = r.get("checks"); c && c->kind == Json::Array) {
                    for (const Json& k : c->array) {
                        ref.checks.push_back({static_cast<int>(number(k, "tolerance")),
                                              static_cast<int>(number(k, "max_outliers"))});
                    }
                }
                e.references.push_back(std::move(ref));
            }
        }
        if (std::string t = text(o, "trace"); !t.empty()) {
            e.trace = base + t;
        }
        if (const Json* po = o.get("player_options"); po && po->kind == Json::Object) {
            e.playerVersion = static_cast<int>(number(*po, "version"));
            e.withAudio = boolean(*po, "with_audio");
            e.withDefaultFont = boolean(*po, "with_default_font");
        }
        if (const Json* df = o.get("device_fonts"); df && df->kind == Json::Object) {
            for (const auto& [key, f] : df->object) {
                e.deviceFonts.push_back({key, text(f, "family"), base + text(f, "file"), boolean(f, "bold"),
                                         boolean(f, "italic")});
            }
        }
        for (auto [field, target] :
             {std::pair{"default_fonts", &e.defaultFonts}, {"font_sorts", &e.fontSorts}}) {
            if (const Json* m = o.get(field); m && m->kind == Json::Object) {
                for (const auto& [name, list] : m->object) {
                    auto& names = (*target)[name];
                    for (const Json& x : list.array) {
                        names.push_back(x.string);
                    }
                }
            }
        }
        if (const Json* aa = o.get("audio_assertions"); aa && aa->kind == Json::Object) {
            for (const auto& [name, a] : aa->object) {
                AudioAssertion as;
                as.name = name;
                if (const Json* f = a.get("frames"); f && f->kind == Json::Array) {
                    for (const Json& n : f->array) {
                        as.steps.push_back(static_cast<int>(n.number));
                    }
                } else if (f && f->kind == Json::Object) {
                    // Bounded: a range in a hostile index must not allocate without end.
                    int from = static_cast<int>(number(*f, "from"));
                    int to = std::min(static_cast<int>(number(*f, "to")), from + 100000);
                    for (int n = from; n <= to; ++n) {
                        as.steps.push_back(n);
                    }
                }
                if (a.get("max_amplitude")) {
                    as.maxAmplitude = number(a, "max_amplitude");
                }
                if (a.get("min_max_amplitude")) {
                    as.minMaxAmplitude = number(a, "min_max_amplitude");
                }
                e.audioAssertions.push_back(std::move(as));
            }
        }
        if (const Json* a = o.get("approximations"); a && a->kind == Json::Object) {
            Approximations ap;
            ap.bareNumbers = boolean(*a, "bare_numbers");
            ap.epsilon = number(*a, "epsilon", ap.epsilon);
            ap.maxRelative = number(*a, "max_relative", ap.maxRelative);
            if (const Json* pats = a->get("number_patterns"); pats && pats->kind == Json::Array) {
                for (const Json& p : pats->array) {
                    ap.numberPatterns.push_back(p.string);
                }
            }
            e.approximations = ap;
        }
        if (const Json* subs = o.get("subtests"); subs && subs->kind == Json::Array) {
            for (const Json& st : subs->array) {
                Subtest s;
                s.name = text(st, "name");
                s.playerVersion = static_cast<int>(number(st, "player_version"));
                if (std::string t = text(st, "trace"); !t.empty()) {
                    s.trace = base + t;
                }
                s.knownFailureInOrigin = boolean(st, "known_failure_in_origin");
                e.subtests.push_back(std::move(s));
            }
        }
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace vexlo::corpus
