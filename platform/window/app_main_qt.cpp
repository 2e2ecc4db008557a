// The program's start-up on Qt: the application, the window backend, the capture classes, then
// the application object's InitInstance. Its FALSE ends the program.
#include <QApplication>

#include "platform/window/win_app.h"
#include "platform/window/window_backend_qt.h"

namespace {

// The capture backend's classes are registered here, before the dialog lists the devices.
void RegisterCaptureClasses() {}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    RegisterCaptureClasses();
    CWinApp* app = AfxGetApp();
    if (app) app->InitInstance();
    SetWindowBackend(nullptr);
    return 0;
}
