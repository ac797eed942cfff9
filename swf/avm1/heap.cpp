#include "swf/avm1/heap.h"

namespace vexlo::swf::avm1 {

Heap::~Heap() {
    for (Cell* c : cells_)
        delete c;
}

void Heap::sweep() {
    size_t kept = 0;
    size_t bytes = 0;
    for (Cell* c : cells_) {
        if (c->marked_) {
            c->marked_ = false;
            bytes += c->byteSize();
            cells_[kept++] = c;
        } else {
            delete c;
        }
    }
    cells_.resize(kept);
    bytes_ = bytes;
    afterCollect_ = bytes;
}

} // namespace vexlo::swf::avm1
