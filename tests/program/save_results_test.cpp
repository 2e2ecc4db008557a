// Saving the results from the dialog: Ctrl+S and the display's context menu, the file dialog,
// and the headless counter's summary and maps, written whole or not at all.
#include <QImage>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "count/files/summary_json.h"
#include "count/files/utc_time.h"
#include "measure/program_dark_mask.h"
#include "tests/program/measurement_fixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Names = std::vector<std::wstring>;

constexpr UINT kSave = ID_SAVE_RESULTS;

class SaveResultsTest : public MeasurementTest {
protected:
    void SetUp() override {
        MeasurementTest::SetUp();
        dir = fs::path(::testing::TempDir()) / ("quorvel-save-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
        MeasurementTest::TearDown();
    }
    static Json ReadJson(const fs::path& path) {
        std::ifstream in(path);
        return Json::parse(in, nullptr, false);
    }
    // Runs two frames through a 6 × 4 camera: impacts at (1, 1), then at (1, 1) and (4, 2).
    void TwoFrames() {
        TestFrame first(6, 4);
        first.SetWhite(1, 1);
        ASSERT_TRUE(capture.DeliverFrame(0.5, Bytes(first)));
        TestFrame second(6, 4);
        second.SetWhite({{1, 1}, {4, 2}});
        ASSERT_TRUE(capture.DeliverFrame(1.25, Bytes(second)));
        window.DeliverPosted();
    }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// The ways in (Ctrl+S, the display's menu) and the ways out of the file dialog: each saving
// writes the summary and both maps in the counter's formats. The source is the device measured,
// not what was typed into the device list's field.
TEST_F(SaveResultsTest, CtrlSAndTheDisplaysMenuSaveTheSummaryAndTheMaps) {
    capture.AddDevice(Device(L"Camera", 6, 4));
    UtcTime before, after;
    Run([&](CQuorvelDlg&, VideoCapture&) {
        window.SetWindowText(window.Control(IDC_DEVICE), L"typed over");
        Start(L"0");
        before = UtcNow();
        TwoFrames();
        after = UtcNow();
        window.Click(IDC_START);

        window.ScriptSaveFileNames({(dir / "keys.json").wstring()});
        EXPECT_TRUE(window.PressAccelerator(FVIRTKEY | FCONTROL, 'S'));
        window.ScriptMenuChoices({kSave});
        window.ScriptSaveFileNames({(dir / "menu.json").wstring()});
        window.RightClick(IDC_DISPLAY);
        ASSERT_EQ(window.Menus().size(), 1u);
        ASSERT_GE(window.Menus()[0].items.size(), 1u);
        EXPECT_EQ(window.Menus()[0].items[0].text, L"Ergebnis speichern \u2026");
        EXPECT_EQ(window.Menus()[0].items[0].id, kSave);

        ASSERT_EQ(window.SaveFileRequests().size(), 2u);
        const SaveFileRequest& asked = window.SaveFileRequests()[0];
        EXPECT_EQ(asked.defaultExtension, L"json");
        EXPECT_TRUE(asked.overwritePrompt);
        ASSERT_EQ(asked.filters.size(), 1u);
        EXPECT_EQ(asked.filters[0].second, L"*.json");
    });
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Files(), (std::vector<fs::path>{"keys-counts.png", "keys-map.png", "keys.json",
                                              "menu-counts.png", "menu-map.png", "menu.json"}));
    for (const char* name : {"keys", "menu"}) {
        SCOPED_TRACE(name);
        const Json summary = ReadJson(dir / (std::string(name) + ".json"));
        ASSERT_TRUE(summary.is_object());
        EXPECT_EQ(summary["source_kind"], "device");
        EXPECT_EQ(summary["source"], "Camera");
        EXPECT_EQ(summary["width"], 6);
        EXPECT_EQ(summary["height"], 4);
        EXPECT_EQ(summary["frames"], 2);
        EXPECT_EQ(summary["frames_rejected"], 0);
        EXPECT_EQ(summary["impacts"], 3);
        EXPECT_DOUBLE_EQ(summary["live_time"].get<double>(), 1.25);
        EXPECT_EQ(summary["readout"]["impacts"], "3");
        EXPECT_EQ(summary["readout"]["time"], "1.250");
        EXPECT_EQ(summary["readout"]["activity"], "2.400");
        EXPECT_EQ(summary["end"], "stop");
        // The clock at the camera's time 0: when the frames came, less their sample time.
        const std::string start = summary["start_utc"].get<std::string>();
        EXPECT_GE(start, UtcText(UtcAfter(before, -1.25)));
        EXPECT_LE(start, UtcText(UtcAfter(after, -0.5)));

        const QImage map(QString::fromStdString((dir / (std::string(name) + "-map.png")).string()));
        ASSERT_EQ(map.size(), QSize(6, 4));
        const QImage counts =
            QImage(QString::fromStdString((dir / (std::string(name) + "-counts.png")).string()))
                .convertToFormat(QImage::Format_Grayscale16);
        ASSERT_EQ(counts.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const int hits = (x == 1 && y == 1) ? 2 : (x == 4 && y == 2) ? 1 : 0;
                EXPECT_EQ(qGray(map.pixel(x, y)), hits ? 255 : 0) << x << "," << y;
                EXPECT_EQ(reinterpret_cast<const quint16*>(counts.constScanLine(y))[x], hits)
                    << x << "," << y;
            }
    }
}

// How the measurement ended goes into the summary, as the counter words it; a run that goes on
// is saved as it stands and keeps running.
TEST_F(SaveResultsTest, TheSummarySaysHowTheMeasurementEnded) {
    struct Case {
        const char* end;
        std::function<void(FakeCaptureSystem&, FakeWindowBackend&)> finish;
    };
    const Case cases[] = {
        {"stop", [](FakeCaptureSystem&, FakeWindowBackend& w) { w.Click(IDC_START); }},
        {"duration",
         [](FakeCaptureSystem& c, FakeWindowBackend& w) {
             ASSERT_TRUE(c.DeliverFrame(11.0, std::vector<BYTE>(6 * 4 * 3)));
             w.DeliverPosted();
         }},
        {"error",
         [](FakeCaptureSystem& c, FakeWindowBackend& w) {
             ASSERT_TRUE(c.DeliverFrame(1.0, std::vector<BYTE>(6 * 4 * 3)));
             c.FailStream("gone");
             w.DeliverPosted();
         }},
        {"end of stream",
         [](FakeCaptureSystem& c, FakeWindowBackend& w) {
             ASSERT_TRUE(c.DeliverFrame(1.0, std::vector<BYTE>(6 * 4 * 3)));
             c.EndStream();
             w.DeliverPosted();
         }},
        {"running", [](FakeCaptureSystem&, FakeWindowBackend&) {}},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / (std::string(c.end) + ".json");
        RunFresh({Device(L"Camera", 6, 4)},
                 [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                     backend.SetWindowText(backend.Control(IDC_DURATION), L"10");
                     backend.Click(IDC_START);
                     c.finish(system, backend);
                     backend.ScriptSaveFileNames({path.wstring()});
                     backend.PressAccelerator(FVIRTKEY | FCONTROL, 'S');
                     EXPECT_EQ(dialog.m_capture->IsRunning(), std::string(c.end) == "running");
                 });
        EXPECT_EQ(ReadJson(path)["end"], c.end);
    }
}

// The summary records the analysis as the counter records its own: the settings of a counter run
// that analyses frames as the program does (every frame counted, the dark calibration where it
// fits the frames), so that it is taken as that run's background and refused for another.
TEST_F(SaveResultsTest, TheSummaryRecordsTheAnalysisAndServesAsTheCountersBackground) {
    struct Case {
        const char* name;
        ProgramDarkMask dark;
        Json calibration;  // the counter's settings["calibration"]; null: none
    };
    std::vector<std::uint8_t> mask(6 * 4, 0);
    mask[0] = 1;
    const Json dated = {{"created_utc", "2026-12-01T10:00:00Z"}, {"masked_pixels", 1}};
    const Case cases[] = {
        {"no calibration", {}, nullptr},
        {"a calibration of the frame's size",
         {mask, 6, 4, "/cal/dark.json", "USB camera", "2026-12-01T10:00:00Z", 1, "device", 200},
         dated},
        {"a calibration of another size",
         {std::vector<std::uint8_t>(8 * 8, 1), 8, 8, "/cal/other.json", "", "", 64, "", 200},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProgramDarkMask(c.dark);
        const fs::path path = dir / "background.json";
        RunFresh({Device(L"Camera", 6, 4)},
                 [&](CQuorvelDlg&, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                     backend.Click(IDC_START);
                     TestFrame frame(6, 4);
                     frame.SetWhite(2, 2);
                     ASSERT_TRUE(system.DeliverFrame(2.0, Bytes(frame)));
                     backend.Click(IDC_START);
                     backend.ScriptSaveFileNames({path.wstring()});
                     backend.PressAccelerator(FVIRTKEY | FCONTROL, 'S');
                 });
        SetProgramDarkMask({});
        const Json summary = ReadJson(path);
        ASSERT_TRUE(summary.is_object());
        if (c.calibration.is_null()) {
            EXPECT_TRUE(summary["calibration"].is_null());
        } else {
            EXPECT_EQ(summary["calibration"]["file"], "/cal/dark.json");
            EXPECT_EQ(summary["calibration"]["source"], "USB camera");
            EXPECT_EQ(summary["calibration"]["masked_pixels"], 1);
        }

        BackgroundRun background;
        std::string error;
        ASSERT_TRUE(ReadBackgroundSummary(path.string(), background, error)) << error;
        EXPECT_EQ(background.impacts, 1);
        Summary counter;  // quorvel-count --max-bright-fraction 1 [--dark], on the same camera
        counter.width = 6;
        counter.height = 4;
        counter.settings = {{"threshold", 200},
                            {"merge_distance", 0},
                            {"max_bright_fraction", 1.0},
                            {"calibration", c.calibration}};
        EXPECT_TRUE(BackgroundMatches(background, counter, error)) << error;
        counter.settings["max_bright_fraction"] = 0.01;  // the counter's default
        EXPECT_FALSE(BackgroundMatches(background, counter, error));
        counter.settings["max_bright_fraction"] = 1.0;
        counter.settings["calibration"] = c.calibration.is_null() ? dated : Json(nullptr);
        EXPECT_FALSE(BackgroundMatches(background, counter, error));
    }
}

// Nothing to save before a first start: no file dialog. A cancelled dialog or a menu closed
// without a choice writes nothing; a right click beside the display opens no menu.
TEST_F(SaveResultsTest, NothingIsWrittenUnlessResultsExistAndAPathWasChosen) {
    capture.AddDevice(Device(L"Camera", 6, 4));
    Run([&](CQuorvelDlg&, VideoCapture&) {
        window.PressAccelerator(FVIRTKEY | FCONTROL, 'S');
        EXPECT_TRUE(window.SaveFileRequests().empty());
        Start();
        TwoFrames();
        window.Click(IDC_START);
        window.ScriptSaveFileNames({std::nullopt});
        window.PressAccelerator(FVIRTKEY | FCONTROL, 'S');
        window.ScriptMenuChoices({0});
        window.RightClick(IDC_DISPLAY);
        window.RightClick(IDC_START);
        EXPECT_EQ(window.Menus().size(), 1u);
        EXPECT_EQ(window.SaveFileRequests().size(), 1u);
    });
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(BoxTexts().empty());
}

// A path that can't be written (a folder that isn't there, one that is read-only, a file given as
// the folder, a map's name taken by a folder): an error box with the reason, and nothing of the set
// is written, so an earlier summary of the same name stays as it was; no temporary file is left.
TEST_F(SaveResultsTest, AFailedSaveSaysSoAndLeavesEarlierFilesIntact) {
    struct Case {
        const char* name;
        fs::path path;
        const wchar_t* named;  // the file the box names
        std::function<void()> setUp;
        std::vector<fs::path> files;  // in the folder afterwards
        bool asRoot;                  // root writes into read-only folders
    };
    const auto earlier = [&] { std::ofstream(dir / "run.json") << "earlier"; };
    const Case cases[] = {
        {"missing folder", dir / "missing" / "run.json", L"run.json", [] {}, {}, true},
        {"read-only folder",
         dir / "run.json",
         L"run.json",
         [&] {
             earlier();
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         },
         {"run.json"},
         false},
        {"a file given as the folder",
         dir / "notes.txt" / "run.json",
         L"notes.txt",
         [&] { std::ofstream(dir / "notes.txt") << "notes"; },
         {"notes.txt"},
         true},
        {"a folder where a map goes",
         dir / "run.json",
         L"run-counts.png",
         [&] {
             earlier();
             fs::create_directory(dir / "run-counts.png");
         },
         {"run-counts.png", "run.json"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.asRoot && geteuid() == 0) continue;
        c.setUp();
        const Names boxes = RunFresh(
            {Device(L"Camera", 6, 4)},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                backend.Click(IDC_START);
                ASSERT_TRUE(system.DeliverFrame(0.5, std::vector<BYTE>(6 * 4 * 3, 255)));
                backend.Click(IDC_START);
                backend.ScriptSaveFileNames({c.path.wstring()});
                backend.PressAccelerator(FVIRTKEY | FCONTROL, 'S');
                EXPECT_EQ(dialog.m_capture->ImpactCount(), 1);
            });
        fs::permissions(dir, fs::perms::owner_all);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(L"The results couldn't be saved!\n", 0), 0u);
        EXPECT_NE(boxes[0].find(c.named), std::wstring::npos) << boxes[0];
        EXPECT_EQ(Files(), c.files);
        if (fs::exists(dir / "run.json")) {
            std::ifstream in(dir / "run.json");
            std::string content;
            std::getline(in, content);
            EXPECT_EQ(content, "earlier");
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

}  // namespace
