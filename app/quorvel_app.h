// The application: registers the common controls and runs the main dialog modally.
#pragma once

#include "platform/window/window.h"

class CQuorvelApp : public CWinApp {
public:
    CQuorvelApp();

    // --help and --version print and end the program (exit 0) before any window.
    BOOL InitApplication() override;
    // Always FALSE: the program ends when the dialog does.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CQuorvelApp theApp;
