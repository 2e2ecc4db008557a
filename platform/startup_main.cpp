// The program's start-up: the Qt application and window backend, the GStreamer capture classes,
// then the application object's InitInstance, whose FALSE ends the program.
#include <QApplication>
#include <QFile>

#include "platform/capture/capture_gst.h"
#include "platform/window/win_app.h"
#include "platform/window/window_backend_qt.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    // Registered before the dialog lists the devices.
    RegisterGstCaptureClasses();
    CWinApp* app = AfxGetApp();
    if (app) {
        // QApplication has taken out the options it knows.
        const QStringList arguments = QApplication::arguments();
        for (qsizetype i = 1; i < arguments.size(); ++i)
            app->m_arguments.push_back(QFile::encodeName(arguments[i]).toStdString());
        app->InitInstance();
    }
    SetWindowBackend(nullptr);
    return app ? app->m_exitCode : 0;
}
