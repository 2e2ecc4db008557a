// The program's start-up: the Qt application and window backend, the GStreamer capture classes,
// then the application object's InitInstance, whose FALSE ends the program.
#include <QApplication>
#include <QFile>

#include "platform/capture/capture_gst.h"
#include "platform/sound/sound_gst.h"
#include "platform/window/toolkit_translations_qt.h"
#include "platform/window/win_app.h"
#include "platform/window/window_backend_qt.h"

int main(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    // Needs no display: --help works where no window can open.
    if (app) {
        for (int i = 1; i < argc; ++i) app->m_arguments.emplace_back(argv[i]);
        if (!app->InitApplication()) return app->m_exitCode;
        app->m_arguments.clear();
    }
    QApplication application(argc, argv);
    LoadToolkitTranslations();
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    // Registered before the dialog lists the devices.
    RegisterGstCaptureClasses();
    GstSound sound;  // after GStreamer is initialised; clicks only when asked for
    SetSoundBackend(&sound);
    if (app) {
        // QApplication has taken out the options it knows.
        const QStringList arguments = QApplication::arguments();
        for (qsizetype i = 1; i < arguments.size(); ++i)
            app->m_arguments.push_back(QFile::encodeName(arguments[i]).toStdString());
        app->InitInstance();
    }
    SetSoundBackend(nullptr);
    SetWindowBackend(nullptr);
    return app ? app->m_exitCode : 0;
}
