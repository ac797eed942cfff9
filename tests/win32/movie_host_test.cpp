// The movie view hosts: the built-in engine view in a real child window, and
// the Flash control adapter against a recording IDispatch of our own.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/win32/engine_view.h"
#include "platform/win32/flash_host.h"
#include "platform/win32/movie_host.h"
#include "platform/win32/wide.h"
#include "tests/win32/movie_fixture.h"

namespace vexlo::platform::win32 {
namespace {

using test::ParentWindow;
using test::pumpUntil;

constexpr RECT kBounds{8, 8, 648, 368};

// The colour at (x, y) once the view's worker has drawn the frame it shows now.
COLORREF shownPixel(EngineView& view, int x, int y) {
    test::printedPixel(view.window(), x, y); // asks for the frame
    EXPECT_TRUE(pumpUntil([&] { return view.frameIsCurrent(); }, 10000));
    return test::printedPixel(view.window(), x, y);
}

// Movies are read and parsed on the view's load worker: waits until it is done.
void waitLoaded(EngineView& view) {
    EXPECT_TRUE(pumpUntil([&] { return view.clock().state() != swf::Clock::State::Loading; }, 10000));
}

std::string writeMovie(const std::wstring& name, const std::vector<uint8_t>& bytes) {
    std::wstring path = test::tempDir() + name;
    EXPECT_TRUE(test::writeFile(path, bytes));
    return toUtf8(path);
}

TEST(EngineView, EmptyViewShowsTheDesignBackgroundAndNoMovie) {
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    ASSERT_TRUE(view);
    EXPECT_STREQ(view->kind(), "builtin");
    EXPECT_EQ(GetParent(view->window()), parent.hwnd);
    RECT r;
    GetWindowRect(view->window(), &r);
    MapWindowPoints(nullptr, parent.hwnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 360);
    EXPECT_EQ(view->Movie(), "");
    EXPECT_EQ(view->TotalFrames(), 0);
    EXPECT_FALSE(view->IsPlaying());
    // The empty view says what to do, on one line, as its text and on screen.
    EXPECT_EQ(view->notice(), swf::kEmptyViewHint);
    wchar_t text[64] = {};
    GetWindowTextW(view->window(), text, 64);
    EXPECT_EQ(std::wstring(text), L"打开或拖入一个 SWF 文件");
    EXPECT_EQ(shownPixel(*view, 5, 5), RGB(0xF5, 0xF5, 0xF5));
    EXPECT_EQ(shownPixel(*view, 320, 40), RGB(0xF5, 0xF5, 0xF5));
    int inked = 0;
    for (int x = 200; x < 440; x += 2)
        inked += shownPixel(*view, x, 180) != RGB(0xF5, 0xF5, 0xF5) ? 1 : 0;
    EXPECT_GT(inked, 0) << "the hint is drawn across the middle";
    // Transport on an empty view is harmless.
    view->Play();
    view->setFrameNum(3);
    EXPECT_FALSE(view->IsPlaying());
    EXPECT_EQ(view->FrameNum(), 0);
}

// A local movie's length is known as soon as it is set (its header is read
// at once); the rest arrives from the load worker.
TEST(EngineView, LocalLoadKnowsItsLengthAtOnceAndFrameNumGoesThereAndStops) {
    std::string path = writeMovie(L"vexlo 影片 test.swf", test::makeMovie(40, 24));
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    view->setFrameNum(0);
    view->setMovie(path);
    view->setScaleMode(0);
    view->setSAlign("");
    EXPECT_EQ(view->Movie(), path);
    EXPECT_EQ(view->TotalFrames(), 40);
    EXPECT_EQ(view->FrameNum(), 0);
    waitLoaded(*view);
    EXPECT_EQ(view->notice(), "");
    // The engine draws the movie: its background colour fills the view.
    EXPECT_EQ(shownPixel(*view, 320, 180), RGB(0x20, 0x40, 0x60));
    view->Play();
    EXPECT_TRUE(view->IsPlaying());

    view->setFrameNum(25);
    EXPECT_EQ(view->FrameNum(), 25);
    EXPECT_FALSE(view->IsPlaying());
    pumpUntil([] { return false; }, 150);
    EXPECT_EQ(view->FrameNum(), 25) << "a stopped movie does not move";

    view->Play();
    EXPECT_TRUE(pumpUntil([&] { return view->FrameNum() > 25; }, 3000)) << "plays on from FrameNum";
    view->StopPlay();
    int32_t kept = view->FrameNum();
    pumpUntil([] { return false; }, 120);
    EXPECT_EQ(view->FrameNum(), kept);

    view->setScaleMode(3);
    view->setSAlign("LT");
    EXPECT_EQ(view->ScaleMode(), 3);
    EXPECT_EQ(view->SAlign(), "LT");

    view->setMovie("");
    EXPECT_EQ(view->Movie(), "");
    EXPECT_EQ(view->TotalFrames(), 0);
    EXPECT_FALSE(view->IsPlaying());
    EXPECT_EQ(shownPixel(*view, 320, 180), RGB(0xF5, 0xF5, 0xF5));
}

// ScaleMode and SAlign place the stage: a red square stage of 100 px on a
// blue background, in a 640 x 360 view.
TEST(EngineView, ScaleModeAndSAlignPlaceTheStage) {
    swfwriter::SwfWriter w;
    w.header().stage = {0, 2000, 0, 2000};
    w.background({0, 0, 255, 255});
    w.defineRectShape(1, {0, 2000, 0, 2000}, {255, 0, 0, 255});
    w.place(1, 1);
    w.showFrame();
    std::string path = writeMovie(L"vexlo-square.swf", w.bytes());
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    struct Case {
        int32_t scale;
        const char* salign;
        POINT at;
        COLORREF expected;
    };
    const Case cases[] = {
        {2, "", {3, 3}, red},       {2, "", {636, 356}, red}, // exact fit fills the view
        {0, "", {320, 180}, red},   {0, "", {60, 180}, blue}, // show all: 360 x 360, centred
        {0, "L", {60, 180}, red},   {0, "L", {600, 180}, blue},
        {1, "", {60, 180}, red},    {1, "", {320, 3}, red},    // no border crops
        {3, "", {320, 180}, red},   {3, "", {240, 180}, blue}, // no scale: 100 x 100
        {3, "LT", {3, 3}, red},     {3, "LT", {320, 180}, blue},
        {3, "RB", {636, 356}, red}, {3, "RB", {3, 3}, blue},
    };
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    view->setMovie(path);
    ASSERT_EQ(view->TotalFrames(), 1);
    waitLoaded(*view);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " align '" << c.salign << "' at " << c.at.x << "," << c.at.y);
        view->setScaleMode(c.scale);
        view->setSAlign(c.salign);
        EXPECT_EQ(shownPixel(*view, c.at.x, c.at.y), c.expected);
    }
}

// The clock runs on wall time: never faster than the movie's rate, however
// often the timer fires, and the main timeline wraps to frame 0.
TEST(EngineView, PlaysAtTheMovieRateAndLoops) {
    const double fps = 20;
    std::string path = writeMovie(L"vexlo-loop.swf", test::makeMovie(4, fps));
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    view->setMovie(path);
    view->Play();
    auto start = std::chrono::steady_clock::now();
    int32_t last = view->FrameNum();
    int steps = 0;
    bool wrapped = false;
    pumpUntil(
        [&] {
            int32_t f = view->FrameNum();
            if (f != last) {
                steps += f > last ? f - last : f + 4 - last;
                wrapped = wrapped || f < last;
                last = f;
            }
            return steps >= 6;
        },
        4000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(wrapped);
    EXPECT_GE(steps, 6);
    EXPECT_LE(steps, seconds * fps + 1.5) << "more frames than the wall time allows";
}

// Whatever is set, the view answers with an empty movie and a notice.
TEST(EngineView, BadSourcesLeaveAnEmptyMovieWithANotice) {
    std::vector<uint8_t> truncated = test::makeMovie(5, 12);
    truncated.resize(10);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing file", toUtf8(test::tempDir() + L"no such movie 无.swf")},
        {"garbage", writeMovie(L"vexlo-garbage.swf", std::vector<uint8_t>(300, 0xAB))},
        {"empty file", writeMovie(L"vexlo-empty.swf", {})},
        {"truncated header", writeMovie(L"vexlo-truncated.swf", truncated)},
        {"ftp address", "ftp://127.0.0.1/a.swf"},
        {"file address", "file:///C:/a.swf"},
    };
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    for (const auto& [what, source] : cases) {
        SCOPED_TRACE(what);
        view->setMovie(source);
        view->Play();
        waitLoaded(*view);
        EXPECT_EQ(view->Movie(), source);
        EXPECT_EQ(view->TotalFrames(), 0);
        EXPECT_FALSE(view->IsPlaying());
        EXPECT_NE(view->notice().find("无法载入影片"), std::string::npos) << view->notice();
        EXPECT_EQ(shownPixel(*view, 2, 2), RGB(0xF5, 0xF5, 0xF5));
    }
    EXPECT_NE(view->notice().find("http"), std::string::npos);
    // A good movie afterwards clears the notice.
    view->setMovie(writeMovie(L"vexlo-good.swf", test::makeMovie(3, 12)));
    EXPECT_EQ(view->TotalFrames(), 3);
    waitLoaded(*view);
    EXPECT_EQ(view->notice(), "");
}

struct InputCase {
    const char* name;
    UINT message;
    std::optional<bool> verdict;
    int contextMenus; // what reaches the parent: the view's own handling of the release
};

TEST(EngineView, MouseAndKeysReachTheHandlersAndFalseWithholdsThem) {
    const InputCase cases[] = {
        {"right up, handled by the player", WM_RBUTTONUP, false, 0},
        {"right up, left to the view", WM_RBUTTONUP, std::nullopt, 1},
        {"right down, withheld", WM_RBUTTONDOWN, false, 0},
        {"right down, left to the view", WM_RBUTTONDOWN, std::nullopt, 0},
        {"left down", WM_LBUTTONDOWN, std::nullopt, 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParentWindow parent;
        std::vector<UINT> seen;
        MovieInputHandlers handlers;
        handlers.leftButtonDown = [&] {
            seen.push_back(WM_LBUTTONDOWN);
            return c.verdict;
        };
        handlers.rightButtonDown = [&] {
            seen.push_back(WM_RBUTTONDOWN);
            return c.verdict;
        };
        handlers.rightButtonUp = [&] {
            seen.push_back(WM_RBUTTONUP);
            return c.verdict;
        };
        auto view = EngineView::create(parent.hwnd, kBounds, handlers);
        SendMessageW(view->window(), c.message, 0, MAKELPARAM(20, 20));
        EXPECT_EQ(seen, std::vector<UINT>{c.message});
        EXPECT_EQ(parent.contextMenus, c.contextMenus);
    }

    ParentWindow parent;
    std::vector<int32_t> keys;
    MovieInputHandlers handlers;
    handlers.keyDown = [&](int32_t vk) { keys.push_back(vk); };
    auto view = EngineView::create(parent.hwnd, kBounds, handlers);
    for (WPARAM vk : {WPARAM{VK_SPACE}, WPARAM{VK_LEFT}, WPARAM{'C'}, WPARAM{VK_ESCAPE}, WPARAM{VK_F5}})
        SendMessageW(view->window(), WM_KEYDOWN, vk, 0);
    EXPECT_EQ(keys, (std::vector<int32_t>{VK_SPACE, VK_LEFT, 'C', VK_ESCAPE, VK_F5}));
    EXPECT_EQ(SendMessageW(view->window(), WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

// 4 frames at 24 fps; frame 1 (0-based) stops; a press anywhere makes the
// root timeline go to frame 3 and stop there (a clip event of an empty sprite).
std::vector<uint8_t> scriptedMovie() {
    test::SwfWriter w;
    w.header().frameRate88 = 24 * 256;
    w.background({0x20, 0x40, 0x60, 255});
    swfwriter::TimelineWriter empty;
    empty.showFrame();
    w.defineSprite(1, empty);
    swfwriter::ByteWriter press; // SetTarget "/", GotoFrame 3, SetTarget "", End
    press.u8(0x8B);
    press.u16(2);
    press.string("/");
    press.u8(0x81);
    press.u16(2);
    press.u16(3);
    press.u8(0x8B);
    press.u16(1);
    press.u8(0);
    press.u8(0);
    const std::vector<uint8_t> code = press.data();
    swfwriter::ByteWriter actions; // on mouseDown (0x10)
    actions.u16(0);
    actions.u32(0x10);
    actions.u32(0x10);
    actions.u32(static_cast<uint32_t>(code.size()));
    actions.bytes(code);
    actions.u32(0);
    const std::vector<uint8_t> clipActions = actions.data();
    swf::PlaceObject clip;
    clip.depth = 1;
    clip.characterId = 1;
    clip.clipActions = std::span<const uint8_t>(clipActions);
    w.place(clip);
    w.showFrame();
    w.raw(swf::tag::DoAction, std::vector<uint8_t>{0x07, 0x00});
    w.showFrame(3);
    return w.bytes();
}

// A scripted movie is driven by its scripts: its stop() leaves the view
// paused on that frame, Play resumes it, and a press reaches its clip events.
TEST(EngineView, ScriptedMoviesFollowTheirScriptsAndPresses) {
    std::string path = writeMovie(L"vexlo scripted.swf", scriptedMovie());
    ParentWindow parent;
    auto view = EngineView::create(parent.hwnd, kBounds, {});
    view->setMovie(path);
    waitLoaded(*view);
    view->Play();
    // The view is hidden: printing it asks for frames as painting would.
    auto until = [&](const std::function<bool()>& done) {
        return pumpUntil(
            [&] {
                test::printedPixel(view->window(), 1, 1);
                return done();
            },
            5000);
    };
    EXPECT_TRUE(until([&] { return view->FrameNum() == 1 && !view->IsPlaying(); }));
    const DWORD settled = GetTickCount() + 300;
    until([&] { return GetTickCount() >= settled; });
    EXPECT_EQ(view->FrameNum(), 1) << "stopped by its script";
    view->Play();
    EXPECT_TRUE(until([&] { return view->FrameNum() == 3 || view->FrameNum() == 0; })) << "resumed";
    EXPECT_TRUE(until([&] { return view->FrameNum() == 1 && !view->IsPlaying(); })) << "and stopped again";
    SendMessageW(view->window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(view->window(), WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    EXPECT_TRUE(until([&] { return view->FrameNum() == 3 && !view->IsPlaying(); })) << "the press's goto";
}

TEST(EngineView, OutlivesItsParentWindow) {
    auto parent = std::make_unique<ParentWindow>();
    auto view = EngineView::create(parent->hwnd, kBounds, {});
    view->setMovie(writeMovie(L"vexlo-orphan.swf", test::makeMovie(10, 30)));
    view->Play();
    parent.reset();
    EXPECT_EQ(view->window(), nullptr);
    view->setFrameNum(2);
    view->Play();
    EXPECT_EQ(view->TotalFrames(), 10);
    view.reset();
}

TEST(MovieHostFactory, ChoosesTheFlashControlOnlyWhenRegistered) {
    ParentWindow parent;
    auto forced = createMovieHost(parent.hwnd, kBounds, {}, false);
    ASSERT_TRUE(forced);
    EXPECT_STREQ(forced->kind(), "builtin");
    auto chosen = createMovieHost(parent.hwnd, kBounds, {}, true);
    ASSERT_TRUE(chosen);
    if (flashControlRegistered())
        GTEST_SKIP() << "the Flash control is registered here";
    EXPECT_STREQ(chosen->kind(), "builtin");
    EXPECT_EQ(chosen->TotalFrames(), 0);
}

// The container the Flash control lives in on a real system: AtlAxWin from the
// system's atl.dll. Flash is not installed here, so another registered control
// shows that the site creates, activates and tears down a control.
TEST(AtlControlSite, HostsARegisteredControlAndRefusesAnUnknownOne) {
    ParentWindow parent;
    EXPECT_EQ(AtlControlSite::create(parent.hwnd, kBounds, L"{00000000-0000-0000-0000-0000DEADBEEF}"),
              nullptr);
    if (!flashControlRegistered()) {
        EXPECT_EQ(FlashHost::create(parent.hwnd, kBounds, {}), nullptr);
    }

    CLSID player;
    if (FAILED(CLSIDFromProgID(L"WMPlayer.OCX", &player)))
        GTEST_SKIP() << "no hostable control registered here";
    // Twice: the second site must find ATL's window class still usable.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto site = AtlControlSite::create(parent.hwnd, kBounds, L"WMPlayer.OCX");
        ASSERT_TRUE(site);
        HWND box = site->window();
        EXPECT_EQ(GetParent(box), parent.hwnd);
        EXPECT_NE(site->control(), nullptr);
        RECT r;
        GetClientRect(box, &r);
        EXPECT_EQ(r.right, 640);
        EXPECT_EQ(r.bottom, 360);
        site.reset();
        EXPECT_FALSE(IsWindow(box));
    }
}

// ---- The Flash control adapter, against a recording IDispatch ----

using Arg = std::variant<std::monostate, int32_t, std::wstring>;

struct Call {
    DISPID id;
    WORD kind;
    Arg arg;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    os << "{" << c.id << ", kind " << c.kind << ", ";
    if (auto* i = std::get_if<int32_t>(&c.arg))
        os << *i;
    else if (auto* s = std::get_if<std::wstring>(&c.arg))
        os << '"' << toUtf8(*s) << '"';
    return os << "}";
}

// Stands in for the control: records every Invoke, keeps the last value put
// to each DISPID and answers gets from it.
class FakeControl : public IDispatch {
public:
    std::vector<Call> calls;
    std::map<std::wstring, DISPID> names;
    std::map<DISPID, Arg> values;
    bool failAll = false;
    ULONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* n, UINT count, LCID, DISPID* ids) override {
        if (failAll || count != 1)
            return DISP_E_UNKNOWNNAME;
        auto [it, added] = names.emplace(n[0], static_cast<DISPID>(1000 + names.size()));
        ids[0] = it->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD kind, DISPPARAMS* p, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        Arg arg;
        if (p && p->cArgs == 1) {
            const VARIANT& v = p->rgvarg[0];
            if (v.vt == VT_I4)
                arg = static_cast<int32_t>(v.lVal);
            else if (v.vt == VT_BSTR)
                arg = std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
        }
        calls.push_back({id, kind, arg});
        if (failAll)
            return E_FAIL;
        if (kind == DISPATCH_PROPERTYPUT)
            values[id] = arg;
        if (result && (kind == DISPATCH_PROPERTYGET || kind == DISPATCH_METHOD)) {
            VariantInit(result);
            if (id == flashid::IsPlaying) {
                result->vt = VT_BOOL;
                result->boolVal = VARIANT_TRUE;
            } else if (id == flashid::TotalFrames) {
                result->vt = VT_I4;
                result->lVal = 77;
            } else if (auto* i = std::get_if<int32_t>(&values[id])) {
                result->vt = VT_I4;
                result->lVal = *i;
            } else if (auto* s = std::get_if<std::wstring>(&values[id])) {
                result->vt = VT_BSTR;
                result->bstrVal = SysAllocStringLen(s->data(), static_cast<UINT>(s->size()));
            }
        }
        return S_OK;
    }
};

// A window standing for the control's own: counts the input that reaches it.
struct ControlWindow {
    static inline std::map<HWND, std::vector<UINT>> received;
    static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_KEYDOWN || msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP)
            received[w].push_back(msg);
        return DefWindowProcW(w, msg, wp, lp);
    }
    static HWND create(HWND parent) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VexloFakeControl";
        RegisterClassExW(&wc);
        return CreateWindowExW(0, L"VexloFakeControl", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
};

TEST(FlashHost, AppliesTheDesignTimeSettings) {
    ParentWindow parent;
    FakeControl control;
    HWND container = ControlWindow::create(parent.hwnd);
    {
        FlashHost host(container, &control, {}, false);
        EXPECT_STREQ(host.kind(), "activex");
        EXPECT_EQ(host.window(), container);
        std::map<std::wstring, std::wstring> applied;
        for (const Call& c : control.calls) {
            ASSERT_EQ(c.kind, DISPATCH_PROPERTYPUT);
            for (const auto& [name, id] : control.names)
                if (id == c.id)
                    applied[name] = std::get<std::wstring>(c.arg);
        }
        const std::map<std::wstring, std::wstring> design = {
            {L"WMode", L"Window"},   {L"Quality2", L"High"},       {L"Scale", L"ExactFit"},
            {L"BGColor", L"F5F5F5"}, {L"AllowNetworking", L"all"}, {L"AllowFullScreen", L"true"},
        };
        EXPECT_EQ(applied, design);
        EXPECT_EQ(control.refs, 2u) << "the host holds one reference";
    }
    EXPECT_EQ(control.refs, 1u);
    EXPECT_TRUE(IsWindow(container)) << "a container the host does not own stays";
}

TEST(FlashHost, EachMemberInvokesItsDispid) {
    ParentWindow parent;
    FakeControl control;
    FlashHost host(ControlWindow::create(parent.hwnd), &control, {}, true);
    const std::wstring path = L"C:\\movies\\我的 影片.swf";
    struct Step {
        std::function<void()> act;
        Call expected;
    };
    const WORD put = DISPATCH_PROPERTYPUT, get = DISPATCH_PROPERTYGET, method = DISPATCH_METHOD;
    const std::vector<Step> steps = {
        {[&] { host.setMovie(toUtf8(path)); }, {102, put, path}},
        {[&] { EXPECT_EQ(host.Movie(), toUtf8(path)); }, {102, get, {}}},
        {[&] { host.setFrameNum(7); }, {107, put, int32_t{7}}},
        {[&] { EXPECT_EQ(host.FrameNum(), 7); }, {107, get, {}}},
        {[&] { EXPECT_EQ(host.TotalFrames(), 77); }, {124, get, {}}},
        {[&] { host.setScaleMode(1); }, {120, put, int32_t{1}}},
        {[&] { EXPECT_EQ(host.ScaleMode(), 1); }, {120, get, {}}},
        {[&] { host.setSAlign(""); }, {134, put, std::wstring()}},
        {[&] { EXPECT_EQ(host.SAlign(), ""); }, {134, get, {}}},
        {[&] { host.Play(); }, {112, method, {}}},
        {[&] { host.StopPlay(); }, {126, method, {}}},
        {[&] { EXPECT_TRUE(host.IsPlaying()); }, {129, method, {}}},
        {[&] { host.setMovie("http://127.0.0.1/a.swf"); }, {102, put, L"http://127.0.0.1/a.swf"}},
        // Other schemes never reach the control: it is emptied instead.
        {[&] { host.setMovie("javascript:alert(1)"); }, {102, put, std::wstring()}},
    };
    for (const Step& s : steps) {
        control.calls.clear();
        s.act();
        ASSERT_EQ(control.calls.size(), 1u);
        EXPECT_EQ(control.calls[0], s.expected);
    }
    EXPECT_EQ(host.Movie(), "javascript:alert(1)");
}

TEST(FlashHost, AFailingControlGivesEmptyAnswers) {
    ParentWindow parent;
    FakeControl control;
    control.failAll = true;
    FlashHost host(ControlWindow::create(parent.hwnd), &control, {}, true);
    host.setMovie("a.swf");
    EXPECT_EQ(host.Movie(), "");
    EXPECT_EQ(host.FrameNum(), 0);
    EXPECT_EQ(host.TotalFrames(), 0);
    EXPECT_FALSE(host.IsPlaying());
}

TEST(FlashHost, InputOfTheControlWindowsReachesTheHandlersAndFalseWithholdsIt) {
    ParentWindow parent;
    FakeControl control;
    HWND container = ControlWindow::create(parent.hwnd);
    HWND inner = ControlWindow::create(container); // the control's own window inside its site
    std::optional<bool> verdict;
    std::vector<UINT> handled;
    MovieInputHandlers handlers;
    handlers.keyDown = [&](int32_t vk) { handled.push_back(static_cast<UINT>(vk)); };
    handlers.leftButtonDown = [&] {
        handled.push_back(WM_LBUTTONDOWN);
        return verdict;
    };
    handlers.rightButtonDown = [&] {
        handled.push_back(WM_RBUTTONDOWN);
        return verdict;
    };
    handlers.rightButtonUp = [&] {
        handled.push_back(WM_RBUTTONUP);
        return verdict;
    };
    auto original = GetWindowLongPtrW(inner, GWLP_WNDPROC);
    {
        FlashHost host(container, &control, handlers, false);
        ControlWindow::received.clear();
        verdict = false;
        SendMessageW(inner, WM_RBUTTONDOWN, 0, 0);
        SendMessageW(inner, WM_RBUTTONUP, 0, 0);
        SendMessageW(inner, WM_KEYDOWN, 'T', 0);
        EXPECT_EQ(handled, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP, 'T'}));
        EXPECT_EQ(ControlWindow::received[inner], std::vector<UINT>{WM_KEYDOWN}) << "keys always go on";

        verdict = std::nullopt;
        handled.clear();
        ControlWindow::received.clear();
        SendMessageW(inner, WM_RBUTTONDOWN, 0, 0);
        SendMessageW(container, WM_LBUTTONDOWN, 0, 0);
        EXPECT_EQ(handled, (std::vector<UINT>{WM_RBUTTONDOWN, WM_LBUTTONDOWN}));
        EXPECT_EQ(ControlWindow::received[inner], std::vector<UINT>{WM_RBUTTONDOWN});
        EXPECT_EQ(ControlWindow::received[container], std::vector<UINT>{WM_LBUTTONDOWN});
    }
    EXPECT_EQ(GetWindowLongPtrW(inner, GWLP_WNDPROC), original) << "the host unhooks on the way out";
    handled.clear();
    SendMessageW(inner, WM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(handled.empty());
}

// Someone (the drop target) subclassed the control after us: the host leaves
// a pass-through behind instead of cutting the chain.
TEST(FlashHost, LaterSubclassingSurvivesTheHost) {
    ParentWindow parent;
    FakeControl control;
    HWND container = ControlWindow::create(parent.hwnd);
    static WNDPROC below = nullptr;
    static int reached = 0;
    WNDPROC later = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_RBUTTONUP)
            ++reached;
        return CallWindowProcW(below, w, m, wp, lp);
    };
    int handled = 0;
    MovieInputHandlers handlers;
    handlers.rightButtonUp = [&]() -> std::optional<bool> {
        ++handled;
        return false;
    };
    auto host = std::make_unique<FlashHost>(container, &control, handlers, false);
    below = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(later)));
    host.reset();
    ControlWindow::received.clear();
    SendMessageW(container, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(ControlWindow::received[container], std::vector<UINT>{WM_RBUTTONUP});
    DestroyWindow(container);
}

} // namespace
} // namespace vexlo::platform::win32
