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
    for (HWND h : m_order)
        if (m_windows.at(h).id == id) return h;
    return nullptr;
}

int FakeWindowBackend::Edge(const Window& w) const {
    if (w.exStyle & WS_EX_CLIENTEDGE) return 2;
    if (w.style & WS_BORDER) return 1;
    return 0;
}

INT_PTR FakeWindowBackend::RunModalDialog(const DialogTemplate& t, WindowProcedure procedure,
                                          LPARAM initParam) {
    if (m_dialog) return -1;  // one dialog at a time
    m_procedure = procedure;
    m_ended = false;
    m_result = 0;
    auto px = [](int u) { return dialog_units::ToPixelsX(u, kBaseUnits); };
    auto py = [](int u) { return dialog_units::ToPixelsY(u, kBaseUnits); };

    m_dialog = reinterpret_cast<HWND>(m_nextHandle++);
    Window& d = m_windows[m_dialog];
    d.style = t.style;
    d.exStyle = t.exStyle;
    d.text = t.caption ? t.caption : L"";
    d.rect = RECT{px(t.x) + m_frame.left, py(t.y) + m_frame.top, 0, 0};
    d.rect.right = d.rect.left + px(t.cx);
    d.rect.bottom = d.rect.top + py(t.cy);
    for (const ControlTemplate& c : t.controls) {
        HWND h = reinterpret_cast<HWND>(m_nextHandle++);
        Window& w = m_windows[h];
        w.id = c.id;
        w.windowClass = c.windowClass;
        w.style = c.style;
        w.exStyle = c.exStyle;
        w.parent = m_dialog;
        w.text = c.text ? c.text : L"";
        w.rect = RECT{px(c.x), py(c.y), px(c.x) + px(c.cx), py(c.y) + py(c.cy)};
        w.visible = (c.style & WS_VISIBLE) != 0;
        m_order.push_back(h);
    }

    if (m_procedure(m_dialog, WM_INITDIALOG, 0, initParam)) {
        for (HWND h : m_order) {
            const Window& w = m_windows.at(h);
            if ((w.style & WS_TABSTOP) && w.visible) {
                m_focus = h;
                break;
            }
        }
    }
    if (!m_ended && m_script) m_script(m_dialog);
    if (!m_ended) Command(IDCANCEL, BN_CLICKED, nullptr);

    for (HWND h : m_order) m_procedure(h, WM_NCDESTROY, 0, 0);
    m_procedure(m_dialog, WM_NCDESTROY, 0, 0);
    for (HWND h : m_order) m_windows.erase(h);
    m_windows.erase(m_dialog);
    m_order.clear();
    m_dialog = nullptr;
    m_accelerators.clear();
    m_focus = nullptr;
    m_lastResult = m_ended ? m_result : IDCANCEL;
    return m_lastResult;
}

void FakeWindowBackend::EndDialog(HWND dialog, INT_PTR result) {
    if (dialog != m_dialog || !m_dialog) return;
    m_ended = true;
    m_result = result;
}

HWND FakeWindowBackend::GetDlgItem(HWND dialog, int id) {
    return dialog == m_dialog ? Control(id) : nullptr;
}

void FakeWindowBackend::Command(WORD id, WORD code, HWND from) {
    if (m_dialog && m_procedure)
        m_procedure(m_dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(from));
}

void FakeWindowBackend::Click(int id) {
    HWND h = Control(id);
    Window* w = Find(h);
    if (!w) return;
    if ((w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && w->windowClass == ControlClass::Button) {
        // The group runs from the last WS_GROUP at or before the button to the next WS_GROUP.
        auto at = std::find(m_order.begin(), m_order.end(), h);
        auto first = at;
        while (first != m_order.begin() && !(m_windows.at(*first).style & WS_GROUP)) --first;
        for (auto it = first; it != m_order.end(); ++it) {
            if (it != first && (m_windows.at(*it).style & WS_GROUP)) break;
            Window& other = m_windows.at(*it);
            if (other.windowClass == ControlClass::Button &&
                (other.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                other.checked = (*it == h);
        }
    }
    m_focus = h;
    Command(static_cast<WORD>(id), BN_CLICKED, h);
}

void FakeWindowBackend::PressEscape() { Command(IDCANCEL, BN_CLICKED, nullptr); }

void FakeWindowBackend::PressEnter() {
    const Window* f = Find(m_focus);
    if (f && f->windowClass == ControlClass::Button && (f->style & BS_TYPEMASK) == BS_PUSHBUTTON)
        Click(f->id);
    else
        Command(IDOK, BN_CLICKED, nullptr);
}

bool FakeWindowBackend::PressAccelerator(BYTE fVirt, WORD key) {
    for (const ACCEL& a : m_accelerators)
        if (a.fVirt == fVirt && a.key == key) {
            Command(a.cmd, BN_CLICKED, nullptr);
            return true;
        }
    return false;
}

void FakeWindowBackend::RightClick(int id) {
    const Window* w = FindId(id);
    const Window* d = Find(m_dialog);
    if (!w || !d || !m_procedure) return;
    const int x = d->rect.left + (w->rect.left + w->rect.right) / 2;
    const int y = d->rect.top + (w->rect.top + w->rect.bottom) / 2;
    m_procedure(m_dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_dialog),
                MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void FakeWindowBackend::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(m_postedGuard);
    m_posted.push_back(Message{window, message, wParam, lParam});
}

int FakeWindowBackend::DeliverPosted() {
    std::deque<Message> due;
    {
        std::lock_guard lock(m_postedGuard);
        due.swap(m_posted);
    }
    for (const Message& m : due) AfxWndProc(m.window, m.message, m.wParam, m.lParam);
    return static_cast<int>(due.size());
}

void FakeWindowBackend::SetAccelerators(HWND dialog, std::span<const ACCEL> keys) {
    if (dialog == m_dialog) m_accelerators.assign(keys.begin(), keys.end());
}

UINT FakeWindowBackend::TrackPopupMenu(std::span<const MenuItem> items, POINT screen) {
    m_menus.push_back(MenuRecord{{items.begin(), items.end()}, screen});
    if (m_menuChoices.empty()) return 0;
    const UINT id = m_menuChoices.front();
    m_menuChoices.pop_front();
    return id;
}

bool FakeWindowBackend::GetSaveFileName(const SaveFileRequest& request, std::wstring& path) {
    m_saveRequests.push_back(request);
    if (m_saveAnswers.empty()) return false;
    std::optional<std::wstring> answer = std::move(m_saveAnswers.front());
    m_saveAnswers.pop_front();
    if (!answer) return false;
    path = *answer;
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
    if (m_procedure && Find(window)) m_procedure(window, WM_PAINT, 0, 0);
    if (m_paints.size() == before) {
        // The window painted nothing of its own: record an empty paint.
        m_paints.push_back(Paint{window, 0, 0, {}, {}, true});
    }
    return m_paints.back();
}

LRESULT FakeWindowBackend::Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return m_procedure ? m_procedure(window, message, wParam, lParam) : 0;
}

LRESULT FakeWindowBackend::DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    if (message == WM_PAINT) {
        // A static picture control fills itself; other controls draw nothing worth recording.
        if (w->windowClass == ControlClass::Static && (w->style & SS_TYPEMASK) == SS_BLACKRECT) {
            PaintToken p = BeginPaint(window);
            const RECT c = GetClientRect(window);
            Rectangle(p, c, 0);
            EndPaint(window, p);
        }
        return 0;
    }
    if (message == WM_NCDESTROY || message == WM_COMMAND || message == WM_INITDIALOG) return 0;
    m_defaultMessages.push_back({window, message, wParam, lParam});
    switch (message) {
        case WM_SETICON: {
            HICON icon = reinterpret_cast<HICON>(lParam);
            HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
            HICON old = slot;
            slot = icon;
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_SETCHECK:
            w->checked = wParam == BST_CHECKED;
            return 0;
        case EM_SETREADONLY:
            if (w->windowClass != ControlClass::Edit) return FALSE;
            w->readOnly = wParam != 0;
            return TRUE;
        case CB_RESETCONTENT:
            if (w->windowClass != ControlClass::ComboBox) return CB_ERR;
            w->entries.clear();
            w->selection = -1;
            return 0;
        case CB_ADDSTRING: {
            if (w->windowClass != ControlClass::ComboBox || lParam == 0) return CB_ERR;
            w->entries.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
            return static_cast<LRESULT>(w->entries.size() - 1);
        }
        case CB_SETCURSEL: {
            if (w->windowClass != ControlClass::ComboBox) return CB_ERR;
            const auto i = static_cast<std::intptr_t>(wParam);
            if (i < 0 || i >= static_cast<std::intptr_t>(w->entries.size())) {
                w->selection = -1;
                return CB_ERR;
            }
            w->selection = static_cast<int>(i);
            w->text = w->entries[i];
            return i;
        }
        case CB_GETCURSEL:
            if (w->windowClass != ControlClass::ComboBox) return CB_ERR;
            return w->selection;
        default:
            return 0;
    }
}

std::wstring FakeWindowBackend::GetWindowText(HWND window) {
    const Window* w = Find(window);
    return w ? w->text : std::wstring();
}

void FakeWindowBackend::SetWindowText(HWND window, std::wstring_view text) {
    if (Window* w = Find(window)) {
        w->text = text;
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
    const int e = w->parent ? Edge(*w) : 0;
    return RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - 2 * e),
                std::max<LONG>(0, w->rect.bottom - w->rect.top - 2 * e)};
}

POINT FakeWindowBackend::ClientToScreen(HWND window, POINT point) {
    const RECT r = GetWindowRect(window);
    const Window* w = Find(window);
    if (!w) return point;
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
    w->rect.left = x + m_frame.left;
    w->rect.top = y + m_frame.top;
    w->rect.right = std::max(w->rect.left, x + width - m_frame.right);
    w->rect.bottom = std::max(w->rect.top, y + height - m_frame.bottom);
}

bool FakeWindowBackend::IsIconic(HWND window) {
    const Window* w = Find(window);
    return w && w->iconic;
}

void FakeWindowBackend::InvalidateRect(HWND window, const RECT*, bool) {
    std::lock_guard lock(m_invalidationsGuard);
    ++m_invalidations[window];
}

int FakeWindowBackend::TakeInvalidations(HWND window) {
    std::lock_guard lock(m_invalidationsGuard);
    return std::exchange(m_invalidations[window], 0);
}

int FakeWindowBackend::MessageBox(std::wstring_view text, std::wstring_view caption, UINT type) {
    m_boxes.push_back({std::wstring(text), std::wstring(caption), type});
    if (m_boxHook) m_boxHook(m_boxes.back().text);
    if (m_answers.empty()) return IDOK;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

HICON FakeWindowBackend::CreateIcon(const IconResource& icon) {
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
        p.calls.push_back({PaintCall::SetPixel, x, y, 0, 0, colour, nullptr});
        if (x >= 0 && y >= 0 && x < p.width && y < p.height)
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = colour;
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
