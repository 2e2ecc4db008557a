// GoogleTest under a QApplication with the Qt window backend selected and the toolkit's German
// texts, as the program has them.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/window/toolkit_translations_qt.h"
#include "platform/window/window_backend_qt.h"

int main(int argc, char** argv) {
    // CTest sets offscreen; test discovery at build time runs without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    LoadToolkitTranslations();  // as the program does
    ::testing::InitGoogleTest(&argc, argv);
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    const int result = RUN_ALL_TESTS();
    SetWindowBackend(nullptr);
    return result;
}
