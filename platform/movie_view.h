// The player's whole use of the movie control. Frame numbers are 0-based;
// setting FrameNum goes to that frame and stops there (callers call Play after).
#pragma once

#include <cstdint>
#include <string>

namespace vexlo::platform {

class MovieView {
public:
    virtual ~MovieView() = default;

    // "" = nothing loaded. After a local path is set, TotalFrames is valid at once.
    virtual std::string Movie() const = 0;
    virtual void setMovie(const std::string& pathOrAddress) = 0;

    virtual int32_t FrameNum() const = 0;
    virtual void setFrameNum(int32_t frame) = 0;

    virtual int32_t TotalFrames() const = 0;

    // 0 show all, 1 no border, 2 exact fit, 3 no scale.
    virtual int32_t ScaleMode() const = 0;
    virtual void setScaleMode(int32_t mode) = 0;

    // "" centres; otherwise any of the letters L T R B.
    virtual std::string SAlign() const = 0;
    virtual void setSAlign(const std::string& align) = 0;

    virtual void Play() = 0;
    virtual void StopPlay() = 0;
    virtual bool IsPlaying() const = 0;
};

} // namespace vexlo::platform
