/*
 * Turns the command line into program-wide settings and then runs the main dialog. InitApplication
 * answers the information options first; if it returns TRUE, InitInstance hands the same arguments
 * to ApplyDarkCalibration. That helper stores the faint analysis and the dark mask through the
 * SetProgram calls, which has to happen before the dialog is constructed and run. A calibration
 * that can't be used ends the program without a dialog.
 */
#include "app/quorvel_app.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "count/run/dark_calibration.h"
#include "count/run/run_options.h"
#include "measure/program_dark_mask.h"
#include "measure/program_faint_analysis.h"
#include "ui/quorvel_dlg.h"

namespace {

// "--dark DARK.json" (or "--dark=DARK.json"): the dark calibration of quorvel-count --calibrate,
// whose faulty pixels the analysis then never counts as bright; with "--faint", the faint
// analysis as quorvel-count --faint makes it, over the calibration's levels with its proposed
// thresholds. Other arguments are left alone, as they always were. False, with the reason on
// standard error, when it can't be used.
bool ApplyDarkCalibration(const std::vector<std::string>& arguments) {
    std::string path;
    const bool faint = std::find(arguments.begin(), arguments.end(), "--faint") != arguments.end();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--dark") {
            if (i + 1 == arguments.size()) {
                std::fprintf(stderr, "quorvel: --dark needs a calibration file\n");
                return false;
            }
            // Stepping over the file name keeps it from being read as an option in the next round.
            // When --dark is given twice, the later file wins.
            path = arguments[++i];
        } else if (arguments[i].rfind("--dark=", 0) == 0) {
            // 7 is the length of "--dark=", so "--dark=d.json" gives "d.json".
            path = arguments[i].substr(7);
        }
    }
    // --faint without a calibration goes on from here: reading is then skipped and the calibration
    // stays as constructed.
    if (path.empty() && !faint) return true;
    DarkCalibration calibration;
    std::string error;
    if (!path.empty() && !ReadDarkCalibration(path, calibration, error, faint)) {
        std::fprintf(stderr, "quorvel: %s\n", error.c_str());
        return false;
    }
    if (faint) {
        // The counter's rule: --faint's settings, the calibration's thresholds and levels.
        CountOptions options;
        options.faint = true;
        options.darkPath = path;
        CalibrationProposal proposal;
        // A calibration may carry no proposal; the thresholds then keep the values
        // CalibrationProposal starts with.
        if (calibration.proposal) {
            proposal.threshold = calibration.proposal->threshold;
            proposal.grow = calibration.proposal->grow;
        }
        // Has to be read before the levels are moved out of the calibration below.
        proposal.levels = !calibration.levels.empty();
        ResolvedAnalysis resolved;
        if (!ResolveAnalysis(options, proposal, resolved, error)) {
            std::fprintf(stderr, "quorvel: %s\n", error.c_str());
            return false;
        }
        const GrowthSettings settings = GrowthSettingsOf(resolved);
        std::fprintf(stderr,
                     "quorvel: the faint analysis: threshold %d, growth %d, %d-connected, dark "
                     "level %s\n",
                     settings.threshold, settings.grow, settings.connectivity,
                     resolved.darkLevel.c_str());
        // The levels are moved, not copied, into a shared constant vector, so holders of the
        // pointer share one array.
        SetProgramFaintAnalysis(
            {settings, resolved.darkLevel,
             std::make_shared<const std::vector<std::uint16_t>>(std::move(calibration.levels)),
             calibration.width, calibration.height});
    }
    // With --faint alone the analysis is set by now, and there is no file to take a mask from.
    if (path.empty()) return true;
    // The faint analysis leaves the calibration's noisy pixels out too, as the counter's does.
    SetProgramDarkMask({faint ? calibration.FaintMask() : calibration.Mask(), calibration.width,
                        calibration.height, path, calibration.source, calibration.createdUtc,
                        calibration.MaskedPixels(), calibration.sourceKind, calibration.threshold});
    std::fprintf(stderr, "quorvel: %s masks %lld pixels of %dx%d frames\n", path.c_str(),
                 static_cast<long long>(calibration.MaskedPixels()), calibration.width,
                 calibration.height);
    return true;
}

constexpr const char* kUsage =
    "Usage: quorvel [--dark DARK.json] [--faint]\n"
    "The particle counter's window: pick a camera whose covered sensor faces a source, press\n"
    "Start, and it counts the impacts and shows the activity in Bq.\n"
    "\n"
    "Options:\n"
    "  --dark DARK.json  the dark calibration of quorvel-count --calibrate: the faulty pixels\n"
    "                    it names are never counted (frames of its size only)\n"
    "  --faint           the analysis for faint sensors, as quorvel-count --faint: with\n"
    "                    --dark, over its dark levels with the thresholds it proposes\n"
    "  --help            print this help and end\n"
    "  --version         print the version and end\n";

}  // namespace

BEGIN_MESSAGE_MAP(CQuorvelApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuorvelApp::CQuorvelApp() : CWinApp(nullptr) {}

CQuorvelApp theApp;

// Stops at the first information option, so "--version --help" prints the version only. No
// calibration is read here, so --help works even when --dark names a file that can't be opened.
BOOL CQuorvelApp::InitApplication() {
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::string& argument = m_arguments[i];
        // Skips the value just as ApplyDarkCalibration does: in "--dark --help" the second word is
        // a file name. When --dark comes last, the index passes the end, the loop stops, and
        // ApplyDarkCalibration reports the missing file.
        if (argument == "--dark") {
            ++i;  // its file, whatever it is called
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return FALSE;
        }
        if (argument == "--version") {
            std::printf("quorvel %s\n", QUORVEL_VERSION);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CQuorvelApp::InitInstance() {
    INITCOMMONCONTROLSEX init{};
    // The size tells InitCommonControlsEx which layout of the structure it is given, so it must be
    // set before the call.
    init.dwSize = sizeof(init);
    init.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&init);
    CWinApp::InitInstance();
    if (!ApplyDarkCalibration(m_arguments)) {
        // FALSE is also returned after a normal run, so the exit code is what tells this failure
        // apart.
        m_exitCode = 2;
        return FALSE;
    }

    CQuorvelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog lives on this function's stack, so the pointer is cleared before it is destroyed.
    m_pMainWnd = nullptr;
    return FALSE;
}
