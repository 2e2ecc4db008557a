// The modal dialog, its data exchange and the control binding.
#pragma once

#include "platform/window/wnd.h"

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Attaches the dialog's control window to the member, once.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr)
        : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // The dialog's whole life: makes its windows from the template, sends WM_INITDIALOG (the
    // focus then goes to the first visible tab stop when it returns TRUE), runs the backend's
    // modal loop unless EndDialog came first, sends WM_NCDESTROY to each control and then to the
    // dialog, and destroys the windows. Returns the code given to EndDialog (IDCANCEL when the
    // loop ended otherwise); -1 when the template is missing or another dialog runs.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The default commands: Enter outside a push button, Escape and Close.
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    // Runs the data exchange.
    virtual BOOL OnInitDialog();

    DECLARE_MESSAGE_MAP()
};
