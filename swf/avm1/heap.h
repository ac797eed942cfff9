// The script heap: every object and string a script makes is a Cell owned by
// the Heap and freed by tracing from the roots (mark and sweep), so reference
// cycles between objects and clips do not leak. Collection only happens at
// safe points, between scripts, where no C++ frame holds an unrooted Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlo::swf::avm1 {

class Tracer;

class Cell {
public:
    virtual ~Cell() = default;
    // Reports every Cell this one references.
    virtual void trace(Tracer&) {}
    // Rough byte size, for the heap cap and collection pacing.
    virtual size_t byteSize() const { return sizeof(Cell); }

private:
    friend class Heap;
    friend class Tracer;
    bool marked_ = false;
};

class Tracer {
public:
    void mark(Cell* c) {
        if (c && !c->marked_) {
            c->marked_ = true;
            gray_.push_back(c);
        }
    }

private:
    friend class Heap;
    std::vector<Cell*> gray_;
};

class Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap();

    template <class T, class... A> T* make(A&&... args) {
        T* c = new T(static_cast<A&&>(args)...);
        cells_.push_back(c);
        bytes_ += c->byteSize();
        return c;
    }
    // Frees every cell not reachable from what markRoots marks.
    template <class F> void collect(F&& markRoots) {
        Tracer t;
        markRoots(t);
        while (!t.gray_.empty()) {
            Cell* c = t.gray_.back();
            t.gray_.pop_back();
            c->trace(t);
        }
        sweep();
    }
    size_t cellCount() const { return cells_.size(); }
    size_t bytes() const { return bytes_; }
    // Bytes allocated since the last collection.
    size_t grownSinceCollect() const { return bytes_ > afterCollect_ ? bytes_ - afterCollect_ : 0; }

private:
    void sweep();
    std::vector<Cell*> cells_;
    size_t bytes_ = 0;
    size_t afterCollect_ = 0;
};

} // namespace vexlo::swf::avm1
