/*
 * An in-memory window backend for tests: it keeps the dialog and its controls as plain records and
 * logs what the layer asks of it. CreateDialog fills the window table and the template order, the
 * control setters change the records, and DestroyDialog empties them. RunModal runs the test's
 * script in place of an event loop; the script acts as the user through Click, PressEnter and the
 * like, which enter the layer by the same functions a real backend calls. Menus, message boxes and
 * save dialogs return at once with answers queued beforehand. Paints are rendered into pixel
 * arrays and stay readable afterwards.
 */
#include "platform/window/window_backend_fake.h"

#include <algorithm>
#include <utility>

#include "platform/window/dialog_units.h"
#include "platform/window/window_api.h"

namespace {
constexpr dialog_units::BaseUnits kBaseUnits{6, 13};
constexpr int kIconSize = 32;
}  // namespace

FakeWindowBackend::FakeWindowBackend() = default;
FakeWindowBackend::~FakeWindowBackend() = default;

void FakeWindowBackend::SetFrame(int left, int top, int right, int bottom) {
    // The four values are the frame's thickness on each side, not a rectangle. CreateDialog uses
    // them to place the client area, so a frame set later moves the outer rectangle of an existing
    // dialog and leaves its client area alone.
    m_frame = RECT{left, top, right, bottom};
}

FakeWindowBackend::Window* FakeWindowBackend::Find(HWND window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}
const FakeWindowBackend::Window* FakeWindowBackend::Find(HWND window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}
const FakeWindowBackend::Window* FakeWindowBackend::FindId(int id) const {
    return Find(Control(id));
}

HWND FakeWindowBackend::Control(int id) const {
    // Searches in template order, so the first control wins when several share an id; the map's
    // own order would not guarantee that.
    for (HWND h : m_order)
        if (m_windows.at(h).id == id) return h;
    return nullptr;
}

int FakeWindowBackend::Edge(const Window& w) const {
    // An edit field's border lies inside its client area, as Qt draws it.
    return w.exStyle & WS_EX_CLIENTEDGE ? 2 : 0;
}

// The dialog's rect holds its client area in screen coordinates, with the frame lying outside it;
// a control's rect is its outer rectangle in the dialog's client coordinates. GetWindowRect,
// ClientToScreen and MoveWindow all depend on this difference, and tell the two apart by whether
// parent is null.
void FakeWindowBackend::CreateDialog(HWND dialog, const DialogTemplate& t,
                                     std::span<const ControlWindow> controls) {
    auto px = [](int u) { return dialog_units::ToPixelsX(u, kBaseUnits); };
    auto py = [](int u) { return dialog_units::ToPixelsY(u, kBaseUnits); };
    m_dialog = dialog;
    m_ended = false;
    m_result = 0;
    Window& d = m_windows[m_dialog];
    d.style = t.style;
    d.exStyle = t.exStyle;
    d.text = t.caption ? t.caption : L"";
    d.rect = RECT{px(t.x) + m_frame.left, py(t.y) + m_frame.top, 0, 0};
    d.rect.right = d.rect.left + px(t.cx);
    d.rect.bottom = d.rect.top + py(t.cy);
    for (const ControlWindow& control : controls) {
        const ControlTemplate& c = *control.control;
        Window& w = m_windows[control.handle];
        w.id = c.id;
        w.windowClass = c.windowClass;
        w.style = c.style;
        w.exStyle = c.exStyle;
        w.parent = m_dialog;
        w.text = c.text ? c.text : L"";
        // Position and size are converted separately and then added, so that rounding makes a
        // control's pixel width depend on its template width alone and not on where it stands.
        w.rect = RECT{px(c.x), py(c.y), px(c.x) + px(c.cx), py(c.y) + py(c.cy)};
        w.visible = (c.style & WS_VISIBLE) != 0;
        w.radioGroup = control.radioGroup;
        m_order.push_back(control.handle);
    }
}

void FakeWindowBackend::SetFocus(HWND control) { m_focus = control; }

INT_PTR FakeWindowBackend::RunModal(HWND dialog) {
    // The script runs with the dialog complete and normally ends it through the layer. If it
    // returns without doing so, the dialog is closed as by the user, and the result is IDCANCEL
    // should that not end it either.
    if (m_script) m_script(dialog);
    if (!m_ended) ReportDialogInput(DialogInput::Close, m_focus);
    return m_ended ? m_result : IDCANCEL;
}

void FakeWindowBackend::EndModal(HWND dialog, INT_PTR result) {
    // Calls for another dialog, or with none present, are ignored. A second call for the same
    // dialog replaces the first result.
    if (dialog != m_dialog || !m_dialog) return;
    m_ended = true;
    m_result = result;
}

void FakeWindowBackend::DestroyDialog(HWND) {
    // m_order is the list of the controls to erase, so it may be cleared only after this loop.
    // Paints, boxes and the other records are left alone, so a test can examine them once the
    // dialog is gone.
    for (HWND h : m_order) m_windows.erase(h);
    m_windows.erase(m_dialog);
    m_order.clear();
    m_dialog = nullptr;
    m_plotShown = false;  // closed with the dialog
    m_accelerators.clear();
    m_focus = nullptr;
}

void FakeWindowBackend::CheckInGroup(HWND radio) {
    Window* w = Find(radio);
    if (!w) return;
    for (HWND h : m_order) {
        Window& other = m_windows.at(h);
        // The whole group is cleared before the one button is set, which leaves exactly one
        // checked even when it was checked already.
        if (other.radioGroup == w->radioGroup) other.checked = false;
    }
    w->checked = true;
}

void FakeWindowBackend::Click(int id) {
    HWND h = Control(id);
    Window* w = Find(h);
    if (!w) return;
    // The button is checked and focused before the command is sent, so the handler already sees
    // the new state, as after a real click. Controls with radioGroup -1 skip the check.
    if (w->radioGroup >= 0) CheckInGroup(h);
    m_focus = h;
    DialogCommand(id, h);
}

void FakeWindowBackend::PressEscape() { ReportDialogInput(DialogInput::Escape, m_focus); }

void FakeWindowBackend::PressEnter() { ReportDialogInput(DialogInput::Enter, m_focus); }

bool FakeWindowBackend::PressAccelerator(BYTE fVirt, WORD key) {
    for (const ACCEL& a : m_accelerators)
        if (a.fVirt == fVirt && a.key == key) {
            DialogCommand(a.cmd, nullptr);
            return true;
        }
    return false;
}

void FakeWindowBackend::RightClick(int id) {
    const Window* w = FindId(id);
    const Window* d = Find(m_dialog);
    if (!w || !d) return;
    // Aims at the middle of the control. Its rect is relative to the dialog's client area, whose
    // screen position is added: with the client area at x = 100 and a control from 20 to 60, the
    // click lands at 140.
    DialogContextMenu(POINT{d->rect.left + (w->rect.left + w->rect.right) / 2,
                            d->rect.top + (w->rect.top + w->rect.bottom) / 2},
                      false);
}

void FakeWindowBackend::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(m_postedGuard);
    m_posted.push_back(Message{window, message, wParam, lParam});
}

int FakeWindowBackend::DeliverPosted() {
    // One at a time, as the Qt backend does: a handler's modal loop may deliver the later ones.
    int delivered = 0;
    for (;;) {
        Message m{};
        {
            // The lock covers only the queue and is released before the handler runs. A handler
            // may therefore post again or call DeliverPosted itself without deadlock, and what it
            // posts is delivered by this same loop. Messages taken by a nested call are not in
            // this call's count.
            std::lock_guard lock(m_postedGuard);
            if (m_posted.empty()) return delivered;
            m = m_posted.front();
            m_posted.pop_front();
        }
        AfxWndProc(m.window, m.message, m.wParam, m.lParam);
        ++delivered;
    }
}

void FakeWindowBackend::SetAccelerators(HWND dialog, std::span<const ACCEL> keys) {
    if (dialog == m_dialog) m_accelerators.assign(keys.begin(), keys.end());
}

UINT FakeWindowBackend::TrackPopupMenu(std::span<const MenuItem> items, POINT screen) {
    // The menu is recorded even when no choice is queued, which counts as dismissing it. A queued
    // id is returned as it stands, without being looked up among the items.
    m_menus.push_back(MenuRecord{{items.begin(), items.end()}, screen});
    if (m_menuChoices.empty()) return 0;
    const UINT id = m_menuChoices.front();
    m_menuChoices.pop_front();
    return id;
}

bool FakeWindowBackend::GetSaveFileName(const SaveFileRequest& request, std::wstring& path) {
    m_saveRequests.push_back(request);
    if (m_saveAnswers.empty()) return false;
    // An empty optional in the queue stands for a cancelled dialog, as does an empty queue. In
    // both cases path keeps its value.
    std::optional<std::wstring> answer = std::move(m_saveAnswers.front());
    m_saveAnswers.pop_front();
    if (!answer) return false;
    path = *answer;
    // The default extension goes onto a name that has none, as the toolkit's dialog does.
    const std::size_t name = path.find_last_of(L'/') + 1;
    if (!request.defaultExtension.empty() && path.find(L'.', name) == std::wstring::npos)
        path += L"." + request.defaultExtension;
    return true;
}

void FakeWindowBackend::SetIconic(bool iconic) {
    if (Window* d = Find(m_dialog)) d->iconic = iconic;
}

void FakeWindowBackend::ResizeClient(int width, int height) {
    if (Window* d = Find(m_dialog)) {
        d->rect.right = d->rect.left + width;
        d->rect.bottom = d->rect.top + height;
    }
}

const FakeWindowBackend::Paint& FakeWindowBackend::RunPaint(HWND window) {
    const std::size_t before = m_paints.size();
    if (Find(window)) PaintWindow(window);
    // An unchanged count means that no BeginPaint happened. Without the empty record, back() would
    // give an earlier paint, or nothing valid if there had been none.
    if (m_paints.size() == before) {
        // The window painted nothing of its own: record an empty paint.
        m_paints.push_back(Paint{window, 0, 0, {}, {}, true});
    }
    return m_paints.back();
}

LRESULT FakeWindowBackend::Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(window, message, wParam, lParam);
}

void FakeWindowBackend::DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    m_defaultMessages.push_back({window, message, wParam, lParam});
}

void FakeWindowBackend::SetIcons(HWND dialog, HICON big, HICON small) {
    if (Window* d = Find(dialog)) {
        d->bigIcon = big;
        d->smallIcon = small;
    }
}

void FakeWindowBackend::SetCheck(HWND radio, bool checked) {
    // The group's buttons exclude each other, also when the program checks one.
    if (checked)
        CheckInGroup(radio);
    else if (Window* w = Find(radio))
        w->checked = false;
}

void FakeWindowBackend::SetReadOnly(HWND edit, bool readOnly) {
    if (Window* w = Find(edit)) w->readOnly = readOnly;
}

void FakeWindowBackend::ResetContent(HWND combo) {
    Window* w = Find(combo);
    if (!w) return;
    w->entries.clear();
    w->selection = -1;
    w->text.clear();
}

int FakeWindowBackend::AddString(HWND combo, std::wstring_view text) {
    Window* w = Find(combo);
    if (!w) return static_cast<int>(CB_ERR);
    w->entries.emplace_back(text);
    return static_cast<int>(w->entries.size() - 1);
}

int FakeWindowBackend::ItemCount(HWND combo) {
    const Window* w = Find(combo);
    return w ? static_cast<int>(w->entries.size()) : 0;
}

void FakeWindowBackend::SetCurSel(HWND combo, int index) {
    Window* w = Find(combo);
    if (!w) return;
    const bool valid = index >= 0 && index < static_cast<int>(w->entries.size());
    // An index outside the list clears both selection and text, so -1 and a bad index have the
    // same effect.
    w->selection = valid ? index : -1;
    w->text = valid ? w->entries[index] : std::wstring();
}

int FakeWindowBackend::GetCurSel(HWND combo) {
    const Window* w = Find(combo);
    return w ? w->selection : -1;
}

std::wstring FakeWindowBackend::GetWindowText(HWND window) {
    const Window* w = Find(window);
    return w ? w->text : std::wstring();
}

void FakeWindowBackend::SetWindowText(HWND window, std::wstring_view text) {
    if (Window* w = Find(window)) {
        w->text = text;
        // Logged even when the text is the same as before, so tests can count the writes. Text
        // changed by SetCurSel or ResetContent is not logged.
        m_textLog.emplace_back(w->id, w->text);
    }
}

RECT FakeWindowBackend::GetWindowRect(HWND window) {
    const Window* w = Find(window);
    if (!w) return RECT{};
    if (!w->parent)
        return RECT{w->rect.left - m_frame.left, w->rect.top - m_frame.top,
                    w->rect.right + m_frame.right, w->rect.bottom + m_frame.bottom};
    const Window* p = Find(w->parent);
    return RECT{w->rect.left + p->rect.left, w->rect.top + p->rect.top,
                w->rect.right + p->rect.left, w->rect.bottom + p->rect.top};
}

RECT FakeWindowBackend::GetClientRect(HWND window) {
    const Window* w = Find(window);
    if (!w) return RECT{};
    // The border is taken off both sides: a control 100 wide with WS_EX_CLIENTEDGE has a client
    // width of 96. The dialog's rect is its client area already, so nothing is taken off there.
    const int e = w->parent ? Edge(*w) : 0;
    return RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - 2 * e),
                std::max<LONG>(0, w->rect.bottom - w->rect.top - 2 * e)};
}

POINT FakeWindowBackend::ClientToScreen(HWND window, POINT point) {
    const RECT r = GetWindowRect(window);
    const Window* w = Find(window);
    if (!w) return point;
    // For the dialog, the frame added here cancels the one GetWindowRect took off, which leaves
    // the client area's origin.
    const int left = w->parent ? Edge(*w) : m_frame.left;
    const int top = w->parent ? Edge(*w) : m_frame.top;
    return POINT{point.x + r.left + left, point.y + r.top + top};
}

void FakeWindowBackend::MoveWindow(HWND window, int x, int y, int width, int height, bool) {
    Window* w = Find(window);
    if (!w) return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (w->parent) {
        w->rect = RECT{x, y, x + width, y + height};
        return;
    }
    // The caller gives the outer rectangle, and the frame is taken off to get the client area.
    // With a frame of 8, 30, 8, 8, moving to (0, 0) at 400 × 300 stores 8, 30, 392, 292. The max
    // keeps the client area from turning negative when the size is smaller than the frame.
    w->rect.left = x + m_frame.left;
    w->rect.top = y + m_frame.top;
    w->rect.right = std::max(w->rect.left, x + width - m_frame.right);
    w->rect.bottom = std::max(w->rect.top, y + height - m_frame.bottom);
}

void FakeWindowBackend::ShowPlotWindow(const RatePlot& plot) {
    m_plotShown = true;
    m_plot = plot;
}

bool FakeWindowBackend::UpdatePlotWindow(const RatePlot& plot) {
    if (!m_plotShown) return false;
    m_plot = plot;
    return true;
}

void FakeWindowBackend::SetScreens(std::vector<Screen> screens) {
    m_screens = std::move(screens);
    // The new screens are in place before the dialog hears of the change, since its handler may
    // ask for them. Without a running dialog nobody is told.
    if (m_dialog && !m_ended) DialogScreenChanged();
}

int FakeWindowBackend::ScreenOf(HWND window) {
    const Window* w = Find(window);
    if (!w || m_screens.empty()) return -1;
    // A control counts as being on its dialog's screen, so the dialog's rectangle is measured.
    const RECT r = GetWindowRect(w->parent ? w->parent : window);
    // The screen with the most of the window; the first when none has any.
    int best = 0;
    long long most = -1;
    for (std::size_t i = 0; i < m_screens.size(); ++i) {
        const RECT& s = m_screens[i].whole;
        // Adding 0LL widens the arithmetic, so neither the difference nor the later product is
        // computed in the narrower LONG. A negative overlap becomes 0; otherwise two negative ones
        // would multiply to a positive area.
        const long long across =
            std::max(0LL, 0LL + std::min(r.right, s.right) - std::max(r.left, s.left));
        const long long down =
            std::max(0LL, 0LL + std::min(r.bottom, s.bottom) - std::max(r.top, s.top));
        // The strict comparison keeps the earlier screen on a tie, so a window split evenly
        // between screens 0 and 1 is on screen 0.
        if (across * down > most) {
            most = across * down;
            best = static_cast<int>(i);
        }
    }
    return best;
}

bool FakeWindowBackend::ScreenAreas(int screen, RECT& whole, RECT& work) {
    if (screen < 0 || static_cast<std::size_t>(screen) >= m_screens.size()) return false;
    whole = m_screens[static_cast<std::size_t>(screen)].whole;
    work = m_screens[static_cast<std::size_t>(screen)].work;
    return true;
}

bool FakeWindowBackend::IsIconic(HWND window) {
    const Window* w = Find(window);
    return w && w->iconic;
}

void FakeWindowBackend::InvalidateRect(HWND window, const RECT*, bool) {
    // Invalidation may come from any thread, hence the lock. Nothing is repainted; a test reads
    // the count with TakeInvalidations, which resets it under the same lock so that no request is
    // lost in between.
    std::lock_guard lock(m_invalidationsGuard);
    ++m_invalidations[window];
}

int FakeWindowBackend::TakeInvalidations(HWND window) {
    std::lock_guard lock(m_invalidationsGuard);
    return std::exchange(m_invalidations[window], 0);
}

int FakeWindowBackend::MessageBox(std::wstring_view text, std::wstring_view caption, UINT type) {
    m_boxes.push_back({std::wstring(text), std::wstring(caption), type});
    // The hook runs while the box is "open": the box is already recorded, and the answer is taken
    // from the queue only afterwards.
    if (m_boxHook) m_boxHook(m_boxes.back().text);
    if (m_answers.empty()) return IDOK;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

HICON FakeWindowBackend::CreateIcon(const IconResource& icon) {
    // Icons are recognised by the resource's address, so loading the same one again gives the same
    // handle. The resource is not copied and has to outlive its use here.
    for (const auto& [handle, resource] : m_icons)
        if (resource == &icon) return handle;
    HICON handle = reinterpret_cast<HICON>(m_nextHandle++);
    m_icons[handle] = &icon;
    return handle;
}

const IconResource* FakeWindowBackend::IconOf(HICON icon) const {
    auto it = m_icons.find(icon);
    return it == m_icons.end() ? nullptr : it->second;
}

int FakeWindowBackend::GetSystemMetrics(int index) {
    return index == SM_CXICON || index == SM_CYICON ? kIconSize : 0;
}

void FakeWindowBackend::InitCommonControls(DWORD classes) { m_commonControls.push_back(classes); }

PaintToken FakeWindowBackend::BeginPaint(HWND window) {
    const RECT c = GetClientRect(window);
    Paint p{window, c.right, c.bottom, {}, {}, false};
    p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, kUnpainted);
    m_paints.push_back(std::move(p));
    // The token is the paint's index plus one, which leaves 0 as no paint; the drawing calls check
    // the range and subtract the one again.
    return m_paints.size();  // index + 1
}

void FakeWindowBackend::EndPaint(HWND, PaintToken paint) {
    if (paint >= 1 && paint <= m_paints.size()) m_paints[paint - 1].ended = true;
}

void FakeWindowBackend::Rectangle(PaintToken paint, RECT a, COLORREF brush) {
    if (paint < 1 || paint > m_paints.size()) return;
    Paint& p = m_paints[paint - 1];
    p.calls.push_back({PaintCall::Rectangle, a.left, a.top, a.right, a.bottom, brush, nullptr});
    for (int y = std::max<LONG>(a.top, 0); y < std::min<LONG>(a.bottom, p.height); ++y)
        for (int x = std::max<LONG>(a.left, 0); x < std::min<LONG>(a.right, p.width); ++x) {
            // The outline is judged by the unclipped area, so an edge outside the client area is
            // not drawn at its border instead. Right and bottom are excluded: an area from 0 to 10
            // has its last outline column at 9.
            const bool outline = x == a.left || y == a.top || x == a.right - 1 || y == a.bottom - 1;
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = outline ? 0 : brush;
        }
}

void FakeWindowBackend::SetPixels(PaintToken paint, const POINT* pixels, std::size_t count,
                                  COLORREF colour) {
    if (paint < 1 || paint > m_paints.size()) return;
    Paint& p = m_paints[paint - 1];
    for (std::size_t i = 0; i < count; ++i) {
        const int x = pixels[i].x;
        const int y = pixels[i].y;
        // Each pixel is logged as its own call, including those outside the client area, so the
        // log does not depend on how the layer grouped them into runs.
        p.calls.push_back({PaintCall::SetPixel, x, y, 0, 0, colour, nullptr});
        if (x >= 0 && y >= 0 && x < p.width && y < p.height)
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = colour;
    }
}

void FakeWindowBackend::DrawPixels(PaintToken paint, int x, int y, int width, int height,
                                   const std::uint32_t* pixels) {
    if (paint < 1 || paint > m_paints.size()) return;
    Paint& p = m_paints[paint - 1];
    p.calls.push_back({PaintCall::DrawPixels, x, y, x + width, y + height, 0, nullptr});
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const int px = x + column, py = y + row;
            if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
            const std::uint32_t rgb = pixels[static_cast<std::size_t>(row) * width + column];
            // 0x00RRGGBB to a COLORREF, 0x00BBGGRR
            p.pixels[static_cast<std::size_t>(py) * p.width + px] =
                (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
        }
}

void FakeWindowBackend::DrawIcon(PaintToken paint, int x, int y, HICON icon) {
    if (paint < 1 || paint > m_paints.size()) return;
    m_paints[paint - 1].calls.push_back({PaintCall::DrawIcon, x, y, 0, 0, 0, icon});
}

std::wstring FakeWindowBackend::Text(int id) const {
    const Window* w = FindId(id);
    return w ? w->text : std::wstring();
}
RECT FakeWindowBackend::Rect(int id) const {
    const Window* w = FindId(id);
    return w ? w->rect : RECT{};
}
RECT FakeWindowBackend::ClientRect(int id) const {
    // The cast is needed because the interface's GetClientRect is not const; the one here only
    // reads.
    return const_cast<FakeWindowBackend*>(this)->GetClientRect(Control(id));
}
bool FakeWindowBackend::Visible(int id) const {
    const Window* w = FindId(id);
    return w && w->visible;
}
bool FakeWindowBackend::ReadOnly(int id) const {
    const Window* w = FindId(id);
    return w && w->readOnly;
}
bool FakeWindowBackend::Checked(int id) const {
    const Window* w = FindId(id);
    return w && w->checked;
}
std::vector<std::wstring> FakeWindowBackend::Entries(int id) const {
    const Window* w = FindId(id);
    return w ? w->entries : std::vector<std::wstring>();
}
int FakeWindowBackend::Selection(int id) const {
    const Window* w = FindId(id);
    return w ? w->selection : -1;
}
int FakeWindowBackend::FocusId() const {
    const Window* w = Find(m_focus);
    return w ? w->id : 0;
}
HICON FakeWindowBackend::Icon(WPARAM kind) const {
    const Window* d = Find(m_dialog);
    if (!d) return nullptr;
    return kind == ICON_BIG ? d->bigIcon : d->smallIcon;
}
