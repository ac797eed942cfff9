#include "swf/runtime/display.h"

#include <algorithm>

namespace vexlo::swf::runtime {

int32_t spriteFrameCount(const swf::Sprite& sprite) {
    int32_t n = sprite.timeline.headerFrames;
    if (n <= 0)
        n = int32_t(sprite.timeline.frames.size());
    return std::max<int32_t>(n, 1);
}

TimelineInstance::TimelineInstance(const swf::Movie& movie, const swf::Timeline& timeline, int32_t frameCount,
                                   int nesting, std::shared_ptr<Census> census)
    : movie_(movie), timeline_(timeline), frameCount_(std::max<int32_t>(frameCount, 1)), nesting_(nesting),
      census_(census ? std::move(census) : std::make_shared<Census>()) {
    ++census_->sprites;
    reset();
}

TimelineInstance::~TimelineInstance() {
    census_->objects -= int64_t(objects_.size());
    objects_.clear(); // children first, so the count stays exact
    --census_->sprites;
}

void TimelineInstance::reset() {
    census_->objects -= int64_t(objects_.size());
    objects_.clear();
    frame_ = 0;
    runFrame(0);
}

void TimelineInstance::step() {
    for (auto& [depth, obj] : objects_) {
        if (obj.sprite)
            obj.sprite->step();
    }
    if (frameCount_ <= 1)
        return;
    if (frame_ + 1 >= frameCount_) {
        rewind();
        return;
    }
    ++frame_;
    runFrame(frame_);
}

void TimelineInstance::goTo(int32_t target) {
    target = std::clamp<int32_t>(target, 0, frameCount_ - 1);
    if (target < frame_)
        reset();
    while (frame_ < target)
        step();
}

void TimelineInstance::runFrame(int32_t frame) {
    if (frame < 0 || size_t(frame) >= timeline_.frames.size())
        return;
    for (const swf::ControlTag& t : timeline_.frames[size_t(frame)].tags) {
        if (const auto* po = std::get_if<swf::PlaceObject>(&t.parsed)) {
            place(*po, frame);
        } else if (const auto* ro = std::get_if<swf::RemoveObject>(&t.parsed)) {
            census_->objects -= int64_t(objects_.erase(ro->depth));
        }
    }
}

std::unique_ptr<TimelineInstance> TimelineInstance::instantiate(uint16_t characterId) const {
    auto it = movie_.sprites.find(characterId);
    if (it == movie_.sprites.end())
        return nullptr;
    // Deeper nesting (a sprite placing itself) stays an empty sprite.
    if (nesting_ + 1 >= swf::kMaxSpriteNesting || census_->sprites >= kMaxSpriteInstances)
        return nullptr;
    return std::make_unique<TimelineInstance>(movie_, it->second.timeline, spriteFrameCount(it->second),
                                              nesting_ + 1, census_);
}

void TimelineInstance::place(const swf::PlaceObject& po, int32_t frame) {
    auto it = objects_.find(po.depth);
    DisplayObject* obj = nullptr;
    if (it == objects_.end()) {
        if (census_->objects >= kMaxDisplayObjects) {
            census_->objectsCapped = true;
            return;
        }
        if (po.characterId)
            ++census_->objects; // both branches below add the entry
    }
    if (po.move) {
        if (it == objects_.end()) {
            if (!po.characterId)
                return; // nothing there to modify
            obj = &objects_[po.depth];
            obj->createdFrame = frame;
            obj->characterId = *po.characterId;
            obj->sprite = instantiate(obj->characterId);
        } else {
            obj = &it->second;
            if (po.characterId && *po.characterId != obj->characterId) {
                obj->characterId = *po.characterId;
                obj->sprite = instantiate(obj->characterId);
            }
        }
    } else {
        if (!po.characterId)
            return;
        DisplayObject fresh;
        fresh.characterId = *po.characterId;
        fresh.createdFrame = frame;
        fresh.sprite = instantiate(fresh.characterId);
        obj = &(objects_[po.depth] = std::move(fresh));
    }
    if (po.matrix)
        obj->matrix = *po.matrix;
    if (po.colorTransform)
        obj->colorTransform = *po.colorTransform;
    if (po.ratio)
        obj->ratio = *po.ratio;
    if (po.name)
        obj->name = *po.name;
    if (po.clipDepth)
        obj->clipDepth = *po.clipDepth;
    if (po.visible)
        obj->visible = *po.visible != 0;
    if (po.blendMode)
        obj->blendMode = *po.blendMode;
    if (po.bitmapCache)
        obj->cacheAsBitmap = *po.bitmapCache != 0;
    if (!po.filters.empty())
        obj->filters = po.filters;
}

void TimelineInstance::rewind() {
    // What frame 0 places, as records only; existing instances are matched against it.
    struct Placement {
        uint16_t characterId = 0;
        swf::Matrix matrix;
        swf::ColorTransform colorTransform;
        uint16_t ratio = 0;
        uint16_t clipDepth = 0;
        bool visible = true;
        uint8_t blendMode = 0;
        bool cacheAsBitmap = false;
        std::vector<swf::Filter> filters;
        std::string name;
    };
    std::map<uint16_t, Placement> target;
    if (!timeline_.frames.empty()) {
        for (const swf::ControlTag& t : timeline_.frames[0].tags) {
            if (const auto* po = std::get_if<swf::PlaceObject>(&t.parsed)) {
                auto it = target.find(po->depth);
                if (po->move ? (it == target.end() && !po->characterId) : !po->characterId)
                    continue;
                if (!po->move || it == target.end())
                    it = target.insert_or_assign(po->depth, Placement{}).first;
                Placement& p = it->second;
                if (po->characterId)
                    p.characterId = *po->characterId;
                if (po->matrix)
                    p.matrix = *po->matrix;
                if (po->colorTransform)
                    p.colorTransform = *po->colorTransform;
                if (po->ratio)
                    p.ratio = *po->ratio;
                if (po->name)
                    p.name = *po->name;
                if (po->clipDepth)
                    p.clipDepth = *po->clipDepth;
                if (po->visible)
                    p.visible = *po->visible != 0;
                if (po->blendMode)
                    p.blendMode = *po->blendMode;
                if (po->bitmapCache)
                    p.cacheAsBitmap = *po->bitmapCache != 0;
                if (!po->filters.empty())
                    p.filters = po->filters;
            } else if (const auto* ro = std::get_if<swf::RemoveObject>(&t.parsed)) {
                target.erase(ro->depth);
            }
        }
    }
    std::map<uint16_t, DisplayObject> next;
    // Entries of the other timelines, to keep the whole tree within kMaxDisplayObjects.
    const int64_t elsewhere = census_->objects - int64_t(objects_.size());
    for (auto& [depth, p] : target) {
        auto it = objects_.find(depth);
        DisplayObject obj;
        if (it != objects_.end() && it->second.createdFrame == 0 && it->second.characterId == p.characterId) {
            obj = std::move(it->second);
        } else if (elsewhere + int64_t(next.size()) >= kMaxDisplayObjects) {
            census_->objectsCapped = true;
            continue;
        } else {
            obj.characterId = p.characterId;
            obj.sprite = instantiate(p.characterId);
        }
        obj.createdFrame = 0;
        obj.matrix = p.matrix;
        obj.colorTransform = p.colorTransform;
        obj.ratio = p.ratio;
        obj.clipDepth = p.clipDepth;
        obj.visible = p.visible;
        obj.blendMode = p.blendMode;
        obj.cacheAsBitmap = p.cacheAsBitmap;
        obj.filters = std::move(p.filters);
        obj.name = std::move(p.name);
        next.emplace(depth, std::move(obj));
    }
    census_->objects = elsewhere + int64_t(next.size());
    objects_ = std::move(next);
    frame_ = 0;
}

void TimelineInstance::snapshot(Scene& out) const {
    out.movie = &movie_;
    out.objectsCapped = census_->objectsCapped;
    snapshot(out.nodes);
}

void TimelineInstance::snapshot(std::vector<SceneNode>& out) const {
    out.resize(objects_.size());
    size_t i = 0;
    for (const auto& [depth, obj] : objects_) {
        SceneNode& n = out[i++];
        n.movie = nullptr;
        n.characterId = obj.sprite ? 0 : obj.characterId; // a sprite left empty by a cap draws nothing
        n.definedBy = obj.sprite ? obj.characterId : 0;
        n.depth = depth;
        n.matrix = obj.matrix;
        n.colorTransform = obj.colorTransform;
        n.ratio = obj.ratio;
        n.clipDepth = obj.clipDepth;
        n.visible = obj.visible;
        n.blendMode = obj.blendMode;
        n.cacheAsBitmap = obj.cacheAsBitmap;
        n.filters = obj.filters;
        n.key = 0;
        n.drawing.reset();
        if (obj.sprite)
            obj.sprite->snapshot(n.children);
        else
            n.children.clear();
        n.hitArea.clear();
    }
}

} // namespace vexlo::swf::runtime
