#include "swf/lzma.h"

#include <algorithm>
#include <array>

namespace vexlo::swf {

namespace {

constexpr unsigned kProbBits = 11;
constexpr uint16_t kProbInit = 1u << (kProbBits - 1);
constexpr unsigned kMoveBits = 5;
constexpr uint32_t kTop = 1u << 24;
constexpr unsigned kStates = 12;
constexpr unsigned kMaxPosStates = 16;
constexpr unsigned kEndPosModel = 14;
constexpr unsigned kFullDistances = 1u << (kEndPosModel >> 1);
constexpr unsigned kAlignBits = 4;
constexpr unsigned kMatchMinLen = 2;

class RangeDecoder {
public:
    explicit RangeDecoder(std::span<const uint8_t> in) : in_(in) {}

    bool init() {
        // The first byte is always 0 in a valid stream.
        bool ok = next() == 0;
        for (int i = 0; i < 4; ++i) {
            code_ = (code_ << 8) | next();
        }
        return ok && code_ != range_;
    }

    unsigned bit(uint16_t& p) {
        uint32_t bound = (range_ >> kProbBits) * p;
        unsigned b;
        if (code_ < bound) {
            range_ = bound;
            p = static_cast<uint16_t>(p + (((1u << kProbBits) - p) >> kMoveBits));
            b = 0;
        } else {
            range_ -= bound;
            code_ -= bound;
            p = static_cast<uint16_t>(p - (p >> kMoveBits));
            b = 1;
        }
        normalize();
        return b;
    }

    uint32_t direct(unsigned count) {
        uint32_t value = 0;
        while (count-- > 0) {
            range_ >>= 1;
            unsigned b = code_ >= range_ ? 1 : 0;
            if (b) {
                code_ -= range_;
            }
            value = (value << 1) | b;
            normalize();
        }
        return value;
    }

    // Symbol of `bits` bits, most significant first, with probabilities at probs[1..].
    uint32_t tree(uint16_t* probs, unsigned bits) {
        uint32_t m = 1;
        for (unsigned i = 0; i < bits; ++i) {
            m = (m << 1) | bit(probs[m]);
        }
        return m - (1u << bits);
    }

    uint32_t reverseTree(uint16_t* probs, unsigned bits) {
        uint32_t m = 1, symbol = 0;
        for (unsigned i = 0; i < bits; ++i) {
            unsigned b = bit(probs[m]);
            m = (m << 1) | b;
            symbol |= b << i;
        }
        return symbol;
    }

    bool overrun() const { return overrun_; }
    size_t used() const { return std::min(pos_, in_.size()); }

private:
    uint8_t next() {
        if (pos_ >= in_.size()) {
            overrun_ = true;
            ++pos_;
            return 0;
        }
        return in_[pos_++];
    }
    void normalize() {
        if (range_ < kTop) {
            range_ <<= 8;
            code_ = (code_ << 8) | next();
        }
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint32_t code_ = 0;
    bool overrun_ = false;
};

struct LengthDecoder {
    uint16_t choice = kProbInit;
    uint16_t choice2 = kProbInit;
    std::array<std::array<uint16_t, 1u << 3>, kMaxPosStates> low;
    std::array<std::array<uint16_t, 1u << 3>, kMaxPosStates> mid;
    std::array<uint16_t, 1u << 8> high;

    LengthDecoder() {
        for (auto& a : low) {
            a.fill(kProbInit);
        }
        for (auto& a : mid) {
            a.fill(kProbInit);
        }
        high.fill(kProbInit);
    }

    // 0-based length (add kMatchMinLen for the match length).
    uint32_t decode(RangeDecoder& rc, unsigned posState) {
        if (rc.bit(choice) == 0) {
            return rc.tree(low[posState].data(), 3);
        }
        if (rc.bit(choice2) == 0) {
            return 8 + rc.tree(mid[posState].data(), 3);
        }
        return 16 + rc.tree(high.data(), 8);
    }
};

} // namespace

LzmaResult lzmaDecode(std::span<const uint8_t> properties, std::span<const uint8_t> input,
                      size_t expectedSize, size_t maxOutput, std::vector<uint8_t>& out) {
    LzmaResult result;
    if (properties.size() < 5) {
        result.error = "the LZMA properties are cut off";
        return result;
    }
    unsigned d = properties[0];
    if (d >= 9 * 5 * 5) {
        result.error = "the LZMA properties are invalid";
        return result;
    }
    const unsigned lc = d % 9;
    d /= 9;
    const unsigned lp = d % 5;
    const unsigned pb = d / 5;

    std::vector<uint16_t> literals(size_t{0x300} << (lc + lp), kProbInit);
    std::array<uint16_t, kStates << 4> isMatch;
    std::array<uint16_t, kStates> isRep, isRepG0, isRepG1, isRepG2;
    std::array<uint16_t, kStates << 4> isRep0Long;
    std::array<std::array<uint16_t, 1u << 6>, 4> posSlot;
    std::array<uint16_t, 1 + kFullDistances - kEndPosModel> posDecoders;
    std::array<uint16_t, 1u << kAlignBits> align;
    isMatch.fill(kProbInit);
    isRep.fill(kProbInit);
    isRepG0.fill(kProbInit);
    isRepG1.fill(kProbInit);
    isRepG2.fill(kProbInit);
    isRep0Long.fill(kProbInit);
    for (auto& a : posSlot) {
        a.fill(kProbInit);
    }
    posDecoders.fill(kProbInit);
    align.fill(kProbInit);
    LengthDecoder lenDecoder, repLenDecoder;

    RangeDecoder rc(input);
    if (!rc.init()) {
        result.error = "the LZMA data does not start like an LZMA stream";
        result.inputUsed = rc.used();
        return result;
    }

    // The output vector is the dictionary: distances reach back into what
    // this call decoded. It grows by doubling (never straight to a declared
    // size, which a bomb could set to gigabytes); `end` is the bytes in use.
    const size_t start = out.size();
    const size_t limit = std::min(expectedSize, maxOutput);
    size_t end = start;
    auto ensure = [&](size_t n) {
        if (out.size() < end + n) {
            out.resize(std::min(start + limit,
                                std::max(end + n, out.size() + std::max<size_t>(out.size(), 1u << 16))));
        }
    };
    const uint32_t pbMask = (1u << pb) - 1;
    const uint32_t lpMask = (1u << lp) - 1;
    unsigned state = 0;
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;

    auto finish = [&](const char* why) {
        out.resize(end);
        result.error = why;
        result.inputUsed = rc.used();
        return result;
    };

    while (end - start < limit) {
        const size_t pos = end - start;
        const unsigned posState = static_cast<unsigned>(pos & pbMask);
        if (rc.bit(isMatch[(state << 4) + posState]) == 0) {
            const unsigned prev = pos > 0 ? out[end - 1] : 0;
            uint16_t* probs = literals.data() + 0x300 * (((pos & lpMask) << lc) + (prev >> (8 - lc)));
            unsigned symbol = 1;
            if (state >= 7) {
                unsigned matchByte = out[end - rep0 - 1];
                while (symbol < 0x100) {
                    unsigned matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    unsigned b = rc.bit(probs[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | b;
                    if (matchBit != b) {
                        break;
                    }
                }
            }
            while (symbol < 0x100) {
                symbol = (symbol << 1) | rc.bit(probs[symbol]);
            }
            ensure(1);
            out[end++] = static_cast<uint8_t>(symbol - 0x100);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
        } else {
            uint32_t len;
            if (rc.bit(isRep[state]) != 0) {
                if (pos == 0) {
                    return finish("the LZMA data repeats a match before any output");
                }
                if (rc.bit(isRepG0[state]) == 0) {
                    if (rc.bit(isRep0Long[(state << 4) + posState]) == 0) {
                        if (rep0 >= pos) {
                            return finish("the LZMA data refers back before the start of the output");
                        }
                        state = state < 7 ? 9 : 11;
                        ensure(1);
                        out[end] = out[end - rep0 - 1];
                        ++end;
                        if (rc.overrun()) {
                            break;
                        }
                        continue;
                    }
                } else {
                    uint32_t dist;
                    if (rc.bit(isRepG1[state]) == 0) {
                        dist = rep1;
                    } else {
                        if (rc.bit(isRepG2[state]) == 0) {
                            dist = rep2;
                        } else {
                            dist = rep3;
                            rep3 = rep2;
                        }
                        rep2 = rep1;
                    }
                    rep1 = rep0;
                    rep0 = dist;
                }
                len = repLenDecoder.decode(rc, posState);
                state = state < 7 ? 8 : 11;
            } else {
                rep3 = rep2;
                rep2 = rep1;
                rep1 = rep0;
                len = lenDecoder.decode(rc, posState);
                state = state < 7 ? 7 : 10;
                // Distance: a 6-bit slot, then extra bits by model, direct bits and the align model.
                const unsigned lenState = std::min<uint32_t>(len, 3);
                const uint32_t slot = rc.tree(posSlot[lenState].data(), 6);
                if (slot < 4) {
                    rep0 = slot;
                } else {
                    const unsigned direct = (slot >> 1) - 1;
                    uint32_t dist = (2 | (slot & 1)) << direct;
                    if (slot < kEndPosModel) {
                        dist += rc.reverseTree(posDecoders.data() + dist - slot, direct);
                    } else {
                        dist += rc.direct(direct - kAlignBits) << kAlignBits;
                        dist += rc.reverseTree(align.data(), kAlignBits);
                    }
                    rep0 = dist;
                }
                if (rep0 == 0xFFFFFFFFu) {
                    result.endMarker = true;
                    break;
                }
            }
            if (rc.overrun()) {
                break;
            }
            if (rep0 >= end - start) {
                return finish("the LZMA data refers back before the start of the output");
            }
            const size_t n = std::min<size_t>(len + kMatchMinLen, limit - (end - start));
            ensure(n);
            // Byte by byte: source and destination overlap when the distance is short.
            const uint8_t* from = out.data() + (end - rep0 - 1);
            uint8_t* to = out.data() + end;
            for (size_t i = 0; i < n; ++i) {
                to[i] = from[i];
            }
            end += n;
        }
        if (rc.overrun()) {
            break;
        }
    }
    out.resize(end);
    result.inputUsed = rc.used();
    if (rc.overrun()) {
        result.error = "the LZMA data ends early";
        return result;
    }
    const size_t produced = end - start;
    result.capped = produced >= maxOutput && maxOutput < expectedSize && !result.endMarker;
    result.ok = !result.capped;
    return result;
}

} // namespace vexlo::swf
