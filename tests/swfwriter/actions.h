// An assembler for action records, for hand-made script fixtures: pushes of
// several values in one action, labels for If and Jump, and DefineFunction /
// DefineFunction2 with their bodies. Jump offsets are resolved by bytes().
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/swfwriter/swf_writer.h"

namespace vexlo::swfwriter {

// Action codes the fixtures use.
namespace op {
enum : uint8_t {
    End = 0x00,
    Stop = 0x07,
    Subtract = 0x0B,
    Multiply = 0x0C,
    Divide = 0x0D,
    Not = 0x12,
    Pop = 0x17,
    GetVariable = 0x1C,
    SetVariable = 0x1D,
    Trace = 0x26,
    DefineLocal = 0x3C,
    CallFunction = 0x3D,
    Modulo = 0x3F,
    Return = 0x3E,
    InitArray = 0x42,
    InitObject = 0x43,
    Add2 = 0x47,
    Less2 = 0x48,
    PushDuplicate = 0x4C,
    StackSwap = 0x4D,
    GetMember = 0x4E,
    SetMember = 0x4F,
    Increment = 0x50,
    CallMethod = 0x52,
    Greater = 0x67,
};
} // namespace op

class ActionWriter {
public:
    // One value of a Push.
    struct Item {
        uint8_t type;
        std::string text; // type 0
        double number = 0;
        uint32_t u = 0; // register, pool index, boolean or integer
    };
    static Item str(std::string s) { return {0, std::move(s)}; }
    static Item num(double d) { return {6, {}, d}; }
    static Item integer(int32_t i) { return {7, {}, 0, uint32_t(i)}; }
    static Item reg(uint8_t r) { return {4, {}, 0, r}; }
    static Item pool(uint16_t i) { return {uint8_t(i < 256 ? 8 : 9), {}, 0, i}; }
    static Item undefined() { return {3}; }
    static Item null() { return {2}; }

    using Label = size_t;

    ActionWriter& op(uint8_t code) {
        b_.push_back(code);
        return *this;
    }
    ActionWriter& action(uint8_t code, const Bytes& body) {
        b_.push_back(code);
        b_.push_back(uint8_t(body.size()));
        b_.push_back(uint8_t(body.size() >> 8));
        b_.insert(b_.end(), body.begin(), body.end());
        return *this;
    }
    ActionWriter& push(std::initializer_list<Item> items) {
        Bytes body;
        for (const Item& it : items) {
            body.push_back(it.type);
            switch (it.type) {
            case 0:
                putString(body, it.text);
                break;
            case 4:
            case 8:
                body.push_back(uint8_t(it.u));
                break;
            case 9:
            case 7:
                for (int i = 0; i < (it.type == 9 ? 2 : 4); ++i)
                    body.push_back(uint8_t(it.u >> (8 * i)));
                break;
            case 6: {
                uint64_t bits;
                std::memcpy(&bits, &it.number, 8);
                const uint32_t hi = uint32_t(bits >> 32), lo = uint32_t(bits);
                for (int i = 0; i < 4; ++i)
                    body.push_back(uint8_t(hi >> (8 * i)));
                for (int i = 0; i < 4; ++i)
                    body.push_back(uint8_t(lo >> (8 * i)));
                break;
            }
            default:
                break;
            }
        }
        return action(0x96, body);
    }
    ActionWriter& constantPool(const std::vector<std::string>& names) {
        Bytes body{uint8_t(names.size()), uint8_t(names.size() >> 8)};
        for (const auto& n : names)
            putString(body, n);
        return action(0x88, body);
    }
    ActionWriter& storeRegister(uint8_t r) { return action(0x87, {r}); }

    Label label() {
        labels_.push_back(kUnbound);
        return labels_.size() - 1;
    }
    ActionWriter& bind(Label l) {
        labels_[l] = b_.size();
        return *this;
    }
    ActionWriter& jump(Label l) { return branch(0x99, l); }
    ActionWriter& ifTrue(Label l) { return branch(0x9D, l); }

    // DefineFunction2: params are (register, name) pairs; register 0 is a named local.
    ActionWriter& function2(const std::string& name,
                            const std::vector<std::pair<uint8_t, std::string>>& params, uint8_t registerCount,
                            uint16_t flags, const ActionWriter& body) {
        const Bytes code = body.bytes();
        Bytes h;
        putString(h, name);
        h.push_back(uint8_t(params.size()));
        h.push_back(uint8_t(params.size() >> 8));
        h.push_back(registerCount);
        h.push_back(uint8_t(flags));
        h.push_back(uint8_t(flags >> 8));
        for (const auto& [r, n] : params) {
            h.push_back(r);
            putString(h, n);
        }
        h.push_back(uint8_t(code.size()));
        h.push_back(uint8_t(code.size() >> 8));
        action(0x8E, h);
        b_.insert(b_.end(), code.begin(), code.end());
        return *this;
    }
    // DefineFunction (SWF 5): named parameters only.
    ActionWriter& function(const std::string& name, const std::vector<std::string>& params,
                           const ActionWriter& body) {
        const Bytes code = body.bytes();
        Bytes h;
        putString(h, name);
        h.push_back(uint8_t(params.size()));
        h.push_back(uint8_t(params.size() >> 8));
        for (const auto& n : params)
            putString(h, n);
        h.push_back(uint8_t(code.size()));
        h.push_back(uint8_t(code.size() >> 8));
        action(0x9B, h);
        b_.insert(b_.end(), code.begin(), code.end());
        return *this;
    }

    // The records with every branch resolved (no End action is added).
    Bytes bytes() const {
        Bytes out = b_;
        for (const Fixup& f : fixups_) {
            const long off = long(labels_[f.label]) - long(f.at + 2);
            out[f.at] = uint8_t(off);
            out[f.at + 1] = uint8_t(uint16_t(int16_t(off)) >> 8);
        }
        return out;
    }

private:
    static constexpr size_t kUnbound = ~size_t{0};
    struct Fixup {
        size_t at; // the offset field, which ends the action
        Label label;
    };
    static void putString(Bytes& v, const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
    }
    ActionWriter& branch(uint8_t code, Label l) {
        action(code, {0, 0});
        fixups_.push_back({b_.size() - 2, l});
        return *this;
    }
    Bytes b_;
    std::vector<size_t> labels_;
    std::vector<Fixup> fixups_;
};

} // namespace vexlo::swfwriter
