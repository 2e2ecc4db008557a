#include "platform/window/dialog.h"

#include "platform/window/window_backend.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    if (!exchange || !exchange->m_pDlgWnd || control.IsAttached()) return;
    HWND dialog = exchange->m_pDlgWnd->m_hWnd;
    if (!dialog) return;
    control.Attach(GetWindowBackend().GetDlgItem(dialog, id));
}

INT_PTR CDialog::DoModal() {
    const DialogTemplate* dialog = FindDialogResource(m_nIDTemplate);
    if (!dialog) return -1;
    return GetWindowBackend().RunModalDialog(*dialog, &AfxWndProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result) {
    if (m_hWnd) GetWindowBackend().EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
