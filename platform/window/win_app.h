// The application object: one global instance, whose InitInstance the start-up calls.
#pragma once

#include <string>
#include <vector>

#include "platform/window/wnd.h"

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // A null name gives the executable's name.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Before the toolkit starts, with m_arguments as the command line gave them: FALSE ends the
    // program at once with m_exitCode, without a window (a program that only prints something).
    virtual BOOL InitApplication() { return TRUE; }
    // FALSE ends the program.
    virtual BOOL InitInstance() { return TRUE; }
    // The standard-size icon of the program's resources.
    HICON LoadIcon(UINT id) const;
    // There is no help; the command does nothing.
    void OnHelp() {}

    CString m_pszAppName;
    CWnd* m_pMainWnd = nullptr;
    // The command line after the program's name (what the toolkit left of it), set by the
    // start-up; and the program's exit status, which InitInstance may set.
    std::vector<std::string> m_arguments;
    int m_exitCode = 0;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// The module that holds the program's resources.
HINSTANCE AfxGetResourceHandle();
