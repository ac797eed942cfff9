#include "tests/sim/sim.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "player/design/designs.h"

namespace vexlo::sim {

// ---------------------------------------------------------------- movie view

void SimMovieView::setMovie(const std::string& pathOrAddress) {
    calls.push_back("Movie=" + pathOrAddress);
    movie_ = pathOrAddress;
    frame_ = 0;
    if (movie_.empty()) {
        total_ = 0;
        playing_ = false;
        return;
    }
    const auto known = totals_.find(movie_);
    total_ = known != totals_.end() ? known->second : 100;
    playing_ = true; // the control starts a movie by itself
}

void SimMovieView::setFrameNum(int32_t frame) {
    calls.push_back("FrameNum=" + std::to_string(frame));
    if (movie_.empty() || total_ <= 0) {
        return;
    }
    // Goes to the frame, kept inside the movie, and stops there.
    frame_ = std::clamp(frame, 0, total_ - 1);
    playing_ = false;
}

void SimMovieView::setScaleMode(int32_t mode) {
    calls.push_back("ScaleMode=" + std::to_string(mode));
    scaleMode_ = mode;
}

void SimMovieView::setSAlign(const std::string& align) {
    calls.push_back("SAlign=" + align);
    align_ = align;
}

void SimMovieView::Play() {
    calls.emplace_back("Play");
    if (!movie_.empty()) {
        playing_ = true;
    }
}

void SimMovieView::StopPlay() {
    calls.emplace_back("StopPlay");
    playing_ = false;
}

void SimMovieView::advance(int32_t frames) {
    if (playing_ && total_ > 0) {
        frame_ = (frame_ + frames) % total_; // the main timeline loops
    }
}

void SimMovieView::stopByItself() {
    playing_ = false;
}

// ---------------------------------------------------------------- native layer

namespace {
SimNative* gNative = nullptr; // window procedures get no user pointer
}

intptr_t ownProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
    return gNative != nullptr ? gNative->record("own", window, message) : 0;
}

intptr_t otherProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
    return gNative != nullptr ? gNative->record("other", window, message) : 0;
}

SimNative::SimNative() {
    gNative = this;
}

SimNative::~SimNative() {
    if (gNative == this) {
        gNative = nullptr;
    }
}

intptr_t SimNative::record(const char* proc, WindowHandle window, uint32_t message) {
    procCalls.push_back(ProcCall{proc, window, message});
    const auto it = windows_.find(window);
    return it != windows_.end() ? it->second.result : 0;
}

void SimNative::addWindow(WindowHandle window, bool topLevel, bool visible, uint32_t processId,
                          bool useOther) {
    SimWindow& entry = windows_[window];
    entry.original = useOther ? otherProc : ownProc;
    entry.proc = entry.original;
    entry.visible = visible;
    entry.topLevel = topLevel;
    entry.processId = processId;
    if (topLevel) {
        zOrder_.insert(zOrder_.begin(), window); // a new window comes on top
    }
}

void SimNative::removeWindow(WindowHandle window) {
    windows_.erase(window);
    zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
}

void SimNative::setVisible(WindowHandle window, bool visible) {
    if (const auto it = windows_.find(window); it != windows_.end()) {
        it->second.visible = visible;
    }
}

void SimNative::setResult(WindowHandle window, intptr_t result) {
    if (const auto it = windows_.find(window); it != windows_.end()) {
        it->second.result = result;
    }
}

WindowProc SimNative::windowProc(WindowHandle window) const {
    const auto it = windows_.find(window);
    return it != windows_.end() ? it->second.proc : nullptr;
}

WindowProc SimNative::originalProc(WindowHandle window) const {
    const auto it = windows_.find(window);
    return it != windows_.end() ? it->second.original : nullptr;
}

bool SimNative::acceptsFiles(WindowHandle window) const {
    const auto it = windows_.find(window);
    return it != windows_.end() && it->second.acceptsFiles;
}

intptr_t SimNative::send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || it->second.proc == nullptr) {
        return 0;
    }
    return it->second.proc(window, message, wParam, lParam);
}

bool SimNative::dropFiles(WindowHandle window, std::vector<std::optional<std::string>> paths) {
    if (!acceptsFiles(window)) {
        return false;
    }
    const DropHandle drop = nextDrop_++;
    drops_[drop] = std::move(paths);
    send(window, kWmDropFiles, drop, 0);
    return true;
}

void SimNative::dragAcceptFiles(WindowHandle window, bool accept) {
    if (const auto it = windows_.find(window); it != windows_.end()) {
        it->second.acceptsFiles = accept;
    }
}

WindowProc SimNative::setWindowProc(WindowHandle window, WindowProc proc) {
    const auto it = windows_.find(window);
    if (it == windows_.end()) {
        return nullptr;
    }
    return std::exchange(it->second.proc, proc);
}

intptr_t SimNative::callWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) {
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

uint32_t SimNative::dragFileCount(DropHandle drop) {
    const auto it = drops_.find(drop);
    return it != drops_.end() ? static_cast<uint32_t>(it->second.size()) : 0;
}

std::optional<std::string> SimNative::dragQueryFile(DropHandle drop, uint32_t index) {
    const auto it = drops_.find(drop);
    if (it == drops_.end() || index >= it->second.size()) {
        return std::nullopt;
    }
    return it->second[index];
}

void SimNative::dragFinish(DropHandle drop) {
    finishedDrops.push_back(drop);
    drops_.erase(drop);
}

int32_t SimNative::messageBox(WindowHandle owner, const std::string& text, const std::string& title,
                              uint32_t flags) {
    messageBoxes.push_back(MessageBoxCall{owner, text, title, flags});
    if (messageAnswers.empty()) {
        return 0;
    }
    ModalAnswer answer = std::move(messageAnswers.front());
    messageAnswers.pop_front();
    if (answer.whileOpen) {
        answer.whileOpen();
    }
    return answer.button;
}

void SimNative::enumWindows(const std::function<bool(WindowHandle)>& visit) {
    const std::vector<WindowHandle> order = zOrder_;
    for (const WindowHandle window : order) {
        if (!visit(window)) {
            return;
        }
    }
}

bool SimNative::isWindowVisible(WindowHandle window) {
    const auto it = windows_.find(window);
    return it != windows_.end() && it->second.visible;
}

uint32_t SimNative::windowProcessId(WindowHandle window) {
    const auto it = windows_.find(window);
    return it != windows_.end() ? it->second.processId : 0;
}

// ---------------------------------------------------------------- toolkit

namespace {

size_t indexOf(Control control) {
    return static_cast<size_t>(control);
}

// The menus of the bar: the top-level ones the design does not hide.
bool isBarMenu(const MainWindowDesign& design, MenuItem item) {
    const MenuDesign& menu = menuDesign(design, item);
    return menu.level == 0 && !menu.hidden;
}

} // namespace

SimToolkit::SimToolkit(SimNative& native) : SimToolkit(native, player::design::kDesigns) {}

SimToolkit::SimToolkit(SimNative& native, const Designs& designs) : native_(native), designs_(designs) {
    for (const ControlDesign& control : designs.main.controls) {
        controls_[indexOf(control.control)] =
            ControlState{control.left, control.top, control.width, control.height, control.visible};
    }
    for (const MenuDesign& entry : designs.main.menus) {
        menus_.push_back(MenuState{entry.caption, false, !entry.hidden});
    }
    for (const StatusPanelDesign& panel : designs.main.statusPanels) {
        panels_.emplace_back(panel.text);
    }
    seekMaximum_ = designs.main.seekBarMaximum;
    seekPosition_ = designs.main.seekBarPosition;
    interval_ = designs.main.timerInterval;
}

template <class F> void SimToolkit::nested(F&& handler) {
    ++depth_;
    try {
        handler();
    } catch (...) {
        --depth_;
        throw;
    }
    --depth_;
}

template <class Result, class F> Result SimToolkit::userEvent(Result otherwise, F&& handler) {
    if (ended || sink_ == nullptr) {
        return otherwise;
    }
    if (depth_ == 0) {
        popup_.reset(); // any other input closes a popup menu
    }
    ++depth_;
    try {
        Result result = handler();
        --depth_;
        return result;
    } catch (const ProgramEnded&) {
        --depth_;
        if (depth_ > 0) {
            throw; // unwinds to the event the loop dispatched
        }
        return otherwise;
    } catch (...) {
        --depth_;
        throw;
    }
}

void SimToolkit::registerCleanup(std::function<void()> cleanup) {
    cleanup_ = std::move(cleanup);
}

void SimToolkit::loadMainWindow(EventSink& sink) {
    sink_ = &sink;
    native_.addWindow(kMainHandle, true, true, SimNative::kProcessId);
    native_.addWindow(kMovieHandle, false, true, SimNative::kProcessId);
    mainWindowOpen = true;
    placeStatusBar();
    nested([&] { sink.onMainWindowCreated(); });
    // The first showing sizes the window, as WM_SIZE does.
    ++resizedCount;
    nested([&] { sink.onMainWindowResized(); });
}

int SimToolkit::runMessageLoop() {
    while (!ended && !queued.empty()) {
        std::function<void()> next = std::move(queued.front());
        queued.pop_front();
        next();
    }
    if (!ended) {
        ended = true;
        exitCode = 0;
        mainWindowOpen = false;
        if (cleanup_) {
            std::function<void()> cleanup = std::move(cleanup_);
            cleanup_ = nullptr;
            ++cleanupRuns;
            cleanup();
        }
    }
    return exitCode;
}

void SimToolkit::endProgram(int code) {
    ended = true;
    exitCode = code;
    mainWindowOpen = false;
    if (cleanup_) {
        std::function<void()> cleanup = std::move(cleanup_);
        cleanup_ = nullptr;
        ++cleanupRuns;
        cleanup();
    }
    throw ProgramEnded{code};
}

int64_t SimToolkit::getProperty(Control control, IntProperty property) const {
    const ControlState& state = controls_[indexOf(control)];
    switch (property) {
    case IntProperty::Left:
        return state.left;
    case IntProperty::Top:
        return state.top;
    case IntProperty::Width:
        return state.width;
    case IntProperty::Height:
        return state.height;
    case IntProperty::Visible:
        return state.visible ? 1 : 0;
    case IntProperty::Border:
        return control == Control::MainWindow ? border_ : 0;
    case IntProperty::BackgroundColor:
        return control == Control::MainWindow ? background_ : kDefaultColor;
    case IntProperty::Placement:
        return control == Control::MainWindow ? placement_ : 0;
    case IntProperty::AlwaysOnTop:
        return control == Control::MainWindow ? alwaysOnTop_ : 0;
    case IntProperty::Enabled:
        return control == Control::SeekBar ? seekEnabled_ : 1;
    case IntProperty::Maximum:
        return control == Control::SeekBar ? seekMaximum_ : 0;
    case IntProperty::Position:
        return control == Control::SeekBar ? seekPosition_ : 0;
    case IntProperty::Interval:
        return control == Control::Timer ? interval_ : 0;
    }
    return 0;
}

void SimToolkit::setProperty(Control control, IntProperty property, int64_t value) {
    ControlState& state = controls_[indexOf(control)];
    const int32_t oldWidth = clientWidth();
    const int32_t oldHeight = clientHeight();
    const auto v32 = static_cast<int32_t>(value);
    switch (property) {
    case IntProperty::Left:
        state.left = v32;
        break;
    case IntProperty::Top:
        state.top = v32;
        break;
    case IntProperty::Width:
        state.width = v32;
        break;
    case IntProperty::Height:
        state.height = v32;
        break;
    case IntProperty::Visible:
        state.visible = value != 0;
        break;
    case IntProperty::Border:
        if (control == Control::MainWindow) {
            border_ = value;
        }
        break;
    case IntProperty::BackgroundColor:
        if (control == Control::MainWindow) {
            background_ = value;
        }
        break;
    case IntProperty::Placement:
        if (control == Control::MainWindow) {
            placement_ = value;
        }
        break;
    case IntProperty::AlwaysOnTop:
        if (control == Control::MainWindow) {
            alwaysOnTop_ = value;
        }
        break;
    case IntProperty::Enabled:
        if (control == Control::SeekBar) {
            seekEnabled_ = value;
        }
        break;
    case IntProperty::Maximum:
        if (control == Control::SeekBar) {
            seekMaximum_ = value;
            seekPosition_ = std::clamp<int64_t>(seekPosition_, 0, std::max<int64_t>(seekMaximum_, 0));
        }
        break;
    case IntProperty::Position:
        // A slider keeps its position inside its range and reports no change for a program's write.
        if (control == Control::SeekBar) {
            seekPosition_ = std::clamp<int64_t>(value, 0, std::max<int64_t>(seekMaximum_, 0));
        }
        break;
    case IntProperty::Interval:
        if (control == Control::Timer) {
            interval_ = value;
        }
        break;
    }
    if (control == Control::MainWindow) {
        afterFrameChange(oldWidth, oldHeight);
    }
}

std::string SimToolkit::getProperty(Control control, TextProperty property) const {
    switch (property) {
    case TextProperty::Text:
        return control == Control::TimeLabel ? timeText_ : std::string();
    case TextProperty::Filter:
        return control == Control::FileDialog ? filter_ : std::string();
    case TextProperty::FileName:
        return control == Control::FileDialog ? fileName_ : std::string();
    }
    return {};
}

void SimToolkit::setProperty(Control control, TextProperty property, const std::string& value) {
    if (property == TextProperty::Text && control == Control::TimeLabel) {
        timeText_ = value;
    } else if (property == TextProperty::Filter && control == Control::FileDialog) {
        filter_ = value;
    } else if (property == TextProperty::FileName && control == Control::FileDialog) {
        fileName_ = value;
    }
}

std::string SimToolkit::menuCaption(MenuItem item) const {
    return menus_[static_cast<size_t>(item)].caption;
}

void SimToolkit::setMenuCaption(MenuItem item, const std::string& caption) {
    menus_[static_cast<size_t>(item)].caption = caption;
}

bool SimToolkit::menuFlag(MenuItem item, MenuFlag flag) const {
    const MenuState& menu = menus_[static_cast<size_t>(item)];
    return flag == MenuFlag::Checked ? menu.checked : menu.visible;
}

void SimToolkit::setMenuFlag(MenuItem item, MenuFlag flag, bool value) {
    MenuState& menu = menus_[static_cast<size_t>(item)];
    if (flag == MenuFlag::Checked) {
        menu.checked = value;
        return;
    }
    // The context root is recorded as set, so that a test sees a program that
    // tries to show it; it never takes room in the bar.
    const int32_t oldWidth = clientWidth();
    const int32_t oldHeight = clientHeight();
    menu.visible = value;
    if (isBarMenu(designs_.main, item)) {
        afterFrameChange(oldWidth, oldHeight);
    }
}

void SimToolkit::setBounds(Control control, std::optional<int32_t> left, std::optional<int32_t> top,
                           std::optional<int32_t> width, std::optional<int32_t> height) {
    ControlState& state = controls_[indexOf(control)];
    const int32_t oldWidth = clientWidth();
    const int32_t oldHeight = clientHeight();
    state.left = left.value_or(state.left);
    state.top = top.value_or(state.top);
    state.width = width.value_or(state.width);
    state.height = height.value_or(state.height);
    if (control == Control::MainWindow) {
        afterFrameChange(oldWidth, oldHeight);
    }
}

bool SimToolkit::anyBarMenuVisible() const {
    for (const MenuDesign& menu : designs_.main.menus) {
        if (isBarMenu(designs_.main, menu.item) && menus_[static_cast<size_t>(menu.item)].visible) {
            return true;
        }
    }
    return false;
}

int32_t SimToolkit::clientWidth() const {
    const ControlState& window = controls_[indexOf(Control::MainWindow)];
    const int32_t width = window.width - (border_ != 0 ? 2 * kFrame : 0);
    return std::max(width, 0);
}

int32_t SimToolkit::clientHeight() const {
    const ControlState& window = controls_[indexOf(Control::MainWindow)];
    int32_t height = window.height - (border_ != 0 ? kCaption + 2 * kFrame : 0);
    if (anyBarMenuVisible()) {
        height -= kMenuBar;
    }
    return std::max(height, 0);
}

void SimToolkit::placeStatusBar() {
    ControlState& bar = controls_[indexOf(Control::StatusBar)];
    bar.left = 0;
    bar.top = clientHeight() - bar.height;
    bar.width = clientWidth();
}

void SimToolkit::afterFrameChange(int32_t oldWidth, int32_t oldHeight) {
    placeStatusBar();
    if (!mainWindowOpen || sink_ == nullptr || (clientWidth() == oldWidth && clientHeight() == oldHeight)) {
        return;
    }
    ++resizedCount;
    resizedWindows.push_back(bounds(Control::MainWindow));
    nested([this] { sink_->onMainWindowResized(); });
}

bool SimToolkit::inputBox(const std::string& prompt, const std::string& title, const std::string& initial,
                          std::string& value, InputKind kind) {
    inputBoxes.push_back(InputBoxCall{prompt, title, initial, kind});
    if (inputAnswers.empty()) {
        return false;
    }
    BoxAnswer answer = std::move(inputAnswers.front());
    inputAnswers.pop_front();
    if (answer.whileOpen) {
        answer.whileOpen();
    }
    if (answer.ok) {
        value = answer.value;
    }
    return answer.ok;
}

bool SimToolkit::openFileDialog() {
    ++fileDialogs;
    fileDialogFilters.push_back(filter_);
    if (fileAnswers.empty()) {
        return false;
    }
    BoxAnswer answer = std::move(fileAnswers.front());
    fileAnswers.pop_front();
    if (answer.whileOpen) {
        answer.whileOpen();
    }
    if (answer.ok) {
        fileName_ = answer.value;
    }
    return answer.ok;
}

void SimToolkit::popupMenu(Control window, MenuItem root) {
    popups.emplace_back(window, root);
    popup_ = root;
}

intptr_t SimToolkit::sendWindowMessage(Control window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    sentMessages.push_back(SentMessage{window, message, wParam, lParam});
    if (window == Control::MainWindow && message == kWmNcLButtonDown && wParam == kHtCaption && dragOffset) {
        const ControlState& state = controls_[indexOf(Control::MainWindow)];
        setBounds(Control::MainWindow, state.left + dragOffset->first, state.top + dragOffset->second,
                  std::nullopt, std::nullopt);
    }
    return 0;
}

WindowHandle SimToolkit::nativeHandle(Control control) const {
    switch (control) {
    case Control::MainWindow:
        return kMainHandle;
    case Control::MovieView:
        return kMovieHandle;
    default:
        return kMainHandle + 0x100 + 0x10 * static_cast<WindowHandle>(control);
    }
}

void SimToolkit::loadWindow(Window window, bool modal) {
    if (window != Window::About) {
        return;
    }
    aboutModal.push_back(modal);
    // Made afresh from the design each time.
    for (const AboutControlDesign& control : designs_.about.controls) {
        if (control.kind == AboutControlKind::EditBox) {
            aboutTexts.emplace_back(control.text);
        }
    }
    native_.addWindow(kAboutHandle, true, true, SimNative::kProcessId);
    if (whileAboutOpen) {
        whileAboutOpen();
    }
    native_.removeWindow(kAboutHandle);
}

bool SimToolkit::writeRegistryValue(RegistryRoot root, const std::string& keyPath,
                                    const RegistryValue& value) {
    registry.push_back(RegistryWrite{root, keyPath, value});
    return true;
}

void SimToolkit::setPanelText(int32_t panel, const std::string& text) {
    if (panel >= 0 && static_cast<size_t>(panel) < panels_.size()) {
        panels_[static_cast<size_t>(panel)] = text;
    }
}

std::string SimToolkit::getPanelText(int32_t panel) const {
    if (panel >= 0 && static_cast<size_t>(panel) < panels_.size()) {
        return panels_[static_cast<size_t>(panel)];
    }
    return {};
}

std::string SimToolkit::buttonHint(int32_t button) const {
    const auto count = static_cast<int32_t>(designs_.main.toolbarButtons.size());
    return button >= 0 && button < count ? designs_.main.toolbarButtons[static_cast<size_t>(button)].hint
                                         : "";
}

void SimToolkit::showStatusNotice(const std::string& text, int32_t milliseconds) {
    notices.push_back(Notice{text, milliseconds});
}

bool SimToolkit::chooseMenu(MenuItem item) {
    const int index = static_cast<int>(item);
    if (ended || sink_ == nullptr || index < 0 || index >= static_cast<int>(MenuItem::Count)) {
        return false;
    }
    const MenuDesign& entry = menuDesign(designs_.main, item);
    // Top-level menus and separators run nothing.
    if (entry.level == 0 || std::string_view(entry.caption) == "-") {
        return false;
    }
    const MenuItem parent = parentMenu(designs_.main, item);
    const bool reachable = parent == MenuItem::ContextRoot
                               ? popup_ == MenuItem::ContextRoot
                               : menus_[static_cast<size_t>(parent)].visible && mainWindowOpen;
    if (!reachable) {
        return false;
    }
    userEvent(true, [&] {
        sink_->onMenuItemChosen(item);
        return true;
    });
    return true;
}

void SimToolkit::clickToolbar(int32_t index) {
    if (!visible(Control::Toolbar)) {
        return;
    }
    userEvent(true, [&] {
        sink_->onToolbarButtonClicked(index);
        return true;
    });
}

void SimToolkit::moveSeekBar(int32_t position) {
    userEvent(true, [&] {
        seekPosition_ = std::clamp<int64_t>(position, 0, std::max<int64_t>(seekMaximum_, 0));
        sink_->onSeekBarChanged();
        return true;
    });
}

bool SimToolkit::tick() {
    if (interval_ <= 0) {
        return false;
    }
    return userEvent(false, [&] {
        sink_->onTimerTick();
        return true;
    });
}

void SimToolkit::pressKey(int32_t virtualKey) {
    userEvent(true, [&] {
        sink_->onMovieKeyDown(virtualKey);
        return true;
    });
}

std::optional<bool> SimToolkit::leftButtonDown() {
    return userEvent(std::optional<bool>(), [&] { return sink_->onMovieLeftButtonDown(); });
}

std::optional<bool> SimToolkit::rightButtonDown() {
    return userEvent(std::optional<bool>(), [&] { return sink_->onMovieRightButtonDown(); });
}

std::optional<bool> SimToolkit::rightButtonUp() {
    return userEvent(std::optional<bool>(), [&] { return sink_->onMovieRightButtonUp(); });
}

bool SimToolkit::closeMainWindow() {
    userEvent(true, [&] {
        if (sink_->onMainWindowQueryClose()) {
            endProgram(0); // the main window's end is the program's
        }
        return true;
    });
    return !mainWindowOpen;
}

Bounds SimToolkit::bounds(Control control) const {
    const ControlState& state = controls_[indexOf(control)];
    return Bounds{state.left, state.top, state.width, state.height};
}

} // namespace vexlo::sim
