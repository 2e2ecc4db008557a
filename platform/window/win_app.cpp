/*
 * Registers the application object on construction, for AfxGetApp to find, and supplies the module
 * handle that icon loading passes along.
 */
#include "platform/window/win_app.h"

namespace {
CWinApp* g_app = nullptr;
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName ? appName : L"quorvel") { g_app = this; }

CWinApp::~CWinApp() {
    // A later instance may have taken the place; its registration has to stay.
    if (g_app == this) g_app = nullptr;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
}

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetResourceHandle() {
    // Resources are linked into the program; any non-null handle names them.
    static char module;
    return reinterpret_cast<HINSTANCE>(&module);
}
