#include "app/quorvel_app.h"

#include "ui/quorvel_dlg.h"

BEGIN_MESSAGE_MAP(CQuorvelApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuorvelApp::CQuorvelApp() : CWinApp(nullptr) {}

CQuorvelApp theApp;

BOOL CQuorvelApp::InitInstance() {
    INITCOMMONCONTROLSEX init{};
    init.dwSize = sizeof(init);
    init.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&init);
    CWinApp::InitInstance();

    CQuorvelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
