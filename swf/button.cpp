#include "swf/button.h"

#include <algorithm>

#include "swf/reader.h"

namespace vexlo::swf {

namespace {

void setError(std::string* error, std::string text) {
    if (error && error->empty())
        *error = std::move(text);
}

// One BUTTONRECORD after its (nonzero) flags byte; false when it runs past the data.
bool readRecord(Reader& r, uint8_t flags, int version, ButtonRecord& rec, std::string* error) {
    rec.states = flags & 0x0F;
    rec.characterId = r.u16();
    rec.depth = r.u16();
    rec.matrix = r.matrix();
    if (version >= 2) {
        rec.colorTransform = r.cxformAlpha();
        if (flags & 0x10) {
            const unsigned count = r.u8();
            for (unsigned i = 0; i < count && r.ok(); ++i) {
                Filter f;
                if (!readFilter(r, f)) {
                    if (r.ok())
                        setError(error, "a record's filter of unknown kind " + std::to_string(f.id));
                    return false;
                }
                rec.filters.push_back(f);
            }
        }
        if (flags & 0x20)
            rec.blendMode = r.u8();
    }
    return r.ok();
}

} // namespace

int buttonVersion(uint16_t tagCode) {
    return tagCode == tag::DefineButton ? 1 : tagCode == tag::DefineButton2 ? 2 : 0;
}

bool parseButton(std::span<const uint8_t> body, int version, ButtonDef& out, std::string* error) {
    out = ButtonDef{};
    out.version = version >= 2 ? 2 : 1;
    Reader r(body);
    out.id = r.u16();
    if (!r.ok()) {
        setError(error, "the button's id runs past the end of its tag");
        return false;
    }
    size_t actionStart = 0; // DefineButton2: where the first condition starts, 0 for none
    if (out.version == 2) {
        out.trackAsMenu = r.u8() & 1;
        const size_t field = r.pos();
        const uint16_t offset = r.u16();
        if (offset != 0)
            actionStart = field + offset;
    }
    // Records, up to the zero flags byte that ends them.
    for (;;) {
        const size_t start = r.pos();
        const uint8_t flags = r.u8();
        if (!r.ok()) {
            setError(error, "the button's records run past the end of its tag");
            return true;
        }
        if (flags == 0)
            break;
        ButtonRecord rec;
        if (!readRecord(r, flags, out.version, rec, error)) {
            setError(error,
                     "the button record at byte " + std::to_string(start) + " runs past the end of its tag");
            return true;
        }
        out.records.push_back(std::move(rec));
    }
    if (out.version == 1) {
        out.actions = r.rest();
        return true;
    }
    if (actionStart == 0)
        return true;
    if (actionStart < r.pos() || actionStart > body.size()) {
        setError(error, "the button's action offset points " +
                            std::string(actionStart > body.size() ? "past its tag" : "into its records"));
        return true;
    }
    // Conditions: each starts with the offset to the next one, 0 for the last.
    size_t pos = actionStart;
    for (;;) {
        Reader c(body.subspan(pos));
        const uint16_t next = c.u16();
        const uint16_t conditions = c.u16();
        if (!c.ok()) {
            setError(error,
                     "a button condition at byte " + std::to_string(pos) + " runs past the end of its tag");
            return true;
        }
        if (next != 0 && next < 4) {
            setError(error, "a button condition at byte " + std::to_string(pos) + " is " +
                                std::to_string(next) + " bytes long");
            return true;
        }
        ButtonCondAction cond;
        cond.conditions = conditions & kButtonEventMask;
        cond.keyCode = uint8_t(conditions >> 9);
        const size_t end = next == 0 ? body.size() : std::min(body.size(), pos + next);
        cond.actions = body.subspan(pos + 4, end - (pos + 4));
        out.conditions.push_back(cond);
        if (next == 0)
            return true;
        if (pos + next >= body.size()) {
            setError(error, "a button condition at byte " + std::to_string(pos) + " points past its tag");
            return true;
        }
        pos += next;
    }
}

uint16_t buttonIdOf(std::span<const uint8_t> body) {
    Reader r(body);
    const uint16_t id = r.u16();
    return r.ok() ? id : 0;
}

bool applyButtonCxform(std::span<const uint8_t> body, ButtonDef& def, std::string* error) {
    Reader r(body);
    r.u16();
    const ColorTransform cx = r.cxform();
    if (!r.ok()) {
        setError(error, "DefineButtonCxform runs past the end of its tag");
        return false;
    }
    if (def.version == 1) {
        for (ButtonRecord& rec : def.records)
            rec.colorTransform = cx;
    }
    return true;
}

bool applyButtonSound(std::span<const uint8_t> body, ButtonDef& def, std::string* error) {
    Reader r(body);
    r.u16();
    def.hasSounds = true;
    for (ButtonSoundRef& sound : def.sounds) {
        sound = {};
        const uint16_t id = r.u16();
        if (!r.ok())
            break;
        if (id == 0)
            continue;
        // SOUNDINFO: flags, then in point, out point, loop count and envelope as they say.
        const size_t start = r.pos();
        const uint8_t flags = r.u8();
        if (flags & 0x01)
            r.u32();
        if (flags & 0x02)
            r.u32();
        if (flags & 0x04)
            r.u16();
        if (flags & 0x08)
            r.skip(size_t{r.u8()} * 8);
        if (!r.ok())
            break;
        sound = {id, body.subspan(start, r.pos() - start)};
    }
    if (!r.ok()) {
        setError(error, "DefineButtonSound runs past the end of its tag");
        return false;
    }
    return true;
}

std::optional<ButtonDef> loadButton(const Movie& movie, uint16_t id, std::string* diagnostic) {
    auto it = movie.dictionary.find(id);
    if (it == movie.dictionary.end())
        return std::nullopt;
    const int version = buttonVersion(it->second.tag.code);
    if (version == 0)
        return std::nullopt;
    ButtonDef def;
    std::string error;
    if (!parseButton(it->second.tag.body, version, def, &error)) {
        if (diagnostic)
            *diagnostic = "button " + std::to_string(id) + ": " + error;
        return std::nullopt;
    }
    bool cxform = false, sound = false;
    for (const TagRecord& t : movie.tags) {
        if ((t.code != tag::DefineButtonCxform || cxform) && (t.code != tag::DefineButtonSound || sound))
            continue;
        if (buttonIdOf(t.body) != id)
            continue;
        if (t.code == tag::DefineButtonCxform) {
            cxform = true;
            applyButtonCxform(t.body, def, &error);
        } else {
            sound = true;
            applyButtonSound(t.body, def, &error);
        }
    }
    if (diagnostic && !error.empty())
        *diagnostic = "button " + std::to_string(id) + ": " + error;
    return def;
}

} // namespace vexlo::swf
