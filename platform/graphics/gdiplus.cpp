/*
 * Keeps a mutex-guarded list of open session tokens. Start-up adds a fresh token, shut-down erases
 * it, and the list's size is the number of sessions still open.
 */
#include "platform/graphics/gdiplus.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Gdiplus {
namespace {

std::mutex g_mutex;
std::vector<ULONG_PTR> g_open;
// Starts at 1 and only counts up, so a second shut-down with an old token cannot close a later
// session.
ULONG_PTR g_nextToken = 1;

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
    if (token == nullptr || input == nullptr) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    std::lock_guard lock(g_mutex);
    *token = g_nextToken++;
    g_open.push_back(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    std::lock_guard lock(g_mutex);
    std::erase(g_open, token);
}

int GdiplusOpenSessions() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_open.size());
}

}  // namespace Gdiplus
