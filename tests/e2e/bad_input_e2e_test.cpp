// Bad input through the real controls: device names that are not plain ASCII or are very long,
// from GStreamer's device enumeration into the Qt list and back to the right device at Start;
// duration texts typed into the Qt edit field.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/e2e/qt_session.h"

namespace {

TEST(BadInput, DeviceNamesOfAnyLengthAndScriptChooseTheirDevice) {
    const std::string longName(10000, 'x');
    struct Named {
        std::string name;
        int width, height;  // tells which device was bound
    };
    const std::vector<Named> named = {
        {"Kamera \xc3\x9c \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc3\x97", 64, 48},
        {longName + "a", 80, 60},
        {longName + "b", 96, 72},  // differs from the one before only in its last character
        {"\xce\xa9" + std::string(4000, ' ') + "\xe2\x80\x8f\xd7\xa9", 112, 84},
        {"Plain sensor", 128, 96},
    };
    std::vector<SimDevice> devices;
    for (const Named& n : named) {
        SimDevice d;
        d.name = n.name;
        d.width = n.width;
        d.height = n.height;
        devices.push_back(d);
    }
    UseSimulatedSensors(devices);
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        auto* combo = qobject_cast<QComboBox*>(WidgetOf(dlg.m_deviceCombo));
        for (const Named& n : named) {
            const QString name = QString::fromStdString(n.name);
            SCOPED_TRACE(n.name.substr(0, 40));
            ASSERT_TRUE(SelectDevice(dlg, name));
            EXPECT_EQ(combo->currentText(), name);
            Click(dlg.m_startButton);
            EXPECT_TRUE(dlg.m_capture->IsRunning());
            EXPECT_EQ(dlg.m_capture->Width(), n.width);
            EXPECT_EQ(dlg.m_capture->Height(), n.height);
            Click(dlg.m_startButton);
            EXPECT_FALSE(dlg.m_capture->IsRunning());
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
}

TEST(BadInput, DurationTextsTypedIntoTheField) {
    SimDevice sensor;
    sensor.name = "Duration sensor";
    sensor.width = 64;
    sensor.height = 48;
    UseSimulatedSensors({sensor});
    struct Case {
        QString text;
        float seconds;
    };
    const Case cases[] = {
        {QStringLiteral("  12.5  "), 12.5f},
        {QStringLiteral("12,5"), 12.0f},
        {QString(10000, QLatin1Char('9')), INFINITY},  // beyond any float: no limit reached
        {QStringLiteral("1") + QString(9999, QLatin1Char('0')) + QStringLiteral(".5"), INFINITY},
        {QString::fromUtf8("\xd9\xa1\xd9\xa2"), 0.0f},  // Arabic-Indic digits are not digits here
        {QString::fromUtf8("\xef\xbc\x93"), 0.0f},      // nor is a full-width three
        {QString::fromUtf8("3\xc2\xa0s"), 3.0f},
        {QStringLiteral(""), 0.0f},
    };
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        auto* edit = qobject_cast<QLineEdit*>(WidgetOf(dlg.m_durationEdit));
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        for (const Case& k : cases) {
            SCOPED_TRACE(k.text.left(20).toStdString());
            if (k.text.size() > 100) {
                edit->setText(k.text);  // pasted
            } else {
                SetDuration(dlg, k.text);
            }
            EXPECT_EQ(edit->text(), k.text);
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            EXPECT_EQ(c.DurationSeconds(), k.seconds);
            EXPECT_TRUE(edit->isReadOnly());
            // Frames come and the measurement goes on: no duration here is reached this soon.
            EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.1f; }, 30000));
            EXPECT_TRUE(c.IsRunning());
            Click(dlg.m_startButton);
            EXPECT_FALSE(c.IsRunning());
            EXPECT_FALSE(edit->isReadOnly());
        }
    });
    ASSERT_TRUE(session.ran);
}

}  // namespace
