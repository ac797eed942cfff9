#include "swf/avm1/object.h"

namespace vexlo::swf::avm1 {

void Value::trace(Tracer& t) const {
    if (type_ == Type::String)
        t.mark(const_cast<Str*>(s_));
    else if (type_ == Type::Object)
        t.mark(o_);
}

namespace {
constexpr size_t kIndexFrom = 12;
}

size_t Object::FoldHash::operator()(std::string_view s) const noexcept {
    size_t h = 1469598103934665603ull; // FNV-1a over the folded bytes
    for (char c : s) {
        h ^= uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
        h *= 1099511628211ull;
    }
    return h;
}

int Object::find(std::string_view name, bool caseSensitive) const {
    if (!index_.empty()) {
        auto it = index_.find(name);
        if (it == index_.end())
            return -1;
        const std::string& n = slots[size_t(it->second)].name;
        if (!caseSensitive || n == name)
            return it->second;
        // A name differing only in case: rare, look at every slot.
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string& n = slots[i].name;
        if (caseSensitive ? n == name : equalsNoCase(n, name))
            return int(i);
    }
    return -1;
}

Property& Object::add(std::string_view name) {
    slots.push_back(Slot{std::string(name), Property{}});
    if (!index_.empty())
        index_.emplace(foldCase(name), int(slots.size() - 1));
    else if (slots.size() >= kIndexFrom)
        rebuildIndex();
    return slots.back().prop;
}

void Object::put(std::string_view name, Value v, uint16_t flags) {
    Property* p = own(name, true);
    if (!p)
        p = &add(name);
    p->value = v;
    p->flags = flags;
    p->accessor = false;
    p->getter = p->setter = nullptr;
}

bool Object::remove(std::string_view name, bool caseSensitive) {
    int i = find(name, caseSensitive);
    if (i < 0)
        return false;
    slots.erase(slots.begin() + i);
    if (!index_.empty())
        rebuildIndex();
    return true;
}

Object::Watcher* Object::watcher(std::string_view name, bool caseSensitive) {
    for (Watcher& w : watchers)
        if (caseSensitive ? w.name == name : equalsNoCase(w.name, name))
            return &w;
    return nullptr;
}

void Object::rebuildIndex() {
    index_.clear();
    if (slots.size() < kIndexFrom)
        return;
    for (size_t i = 0; i < slots.size(); ++i)
        index_.emplace(foldCase(slots[i].name), int(i)); // keeps the first of equal folds
}

void Object::trace(Tracer& t) {
    t.mark(proto);
    for (Slot& s : slots) {
        s.prop.value.trace(t);
        t.mark(s.prop.getter);
        t.mark(s.prop.setter);
    }
    for (Watcher& w : watchers) {
        t.mark(w.callback);
        w.data.trace(t);
    }
    for (Object* o : interfaces)
        t.mark(o);
    primitive.trace(t);
    superThis.trace(t);
    t.mark(superProto);
    t.mark(superBase);
}

void Function::trace(Tracer& t) {
    Object::trace(t);
    t.mark(scope);
    t.mark(pool);
    t.mark(target);
}

} // namespace vexlo::swf::avm1
