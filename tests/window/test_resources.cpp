// A small dialog for the window layer's own tests: a picture, a push button, two radio buttons in
// a group, an edit field, a drop-down list and a hidden label.
#include "tests/window/test_resources.h"

namespace {

// The order matters. WS_GROUP on the first radio button opens the group and WS_GROUP on the label
// after the second ends it, so just these two exclude each other. The push button is the first
// entry with WS_TABSTOP, and the contract tests expect the focus there at the start.
const ControlTemplate kControls[] = {
    {kPicture, ControlClass::Static, WS_CHILD | WS_VISIBLE | SS_BLACKRECT, WS_EX_CLIENTEDGE,
     nullptr, 10, 10, 40, 30},
    {kButton, ControlClass::Button, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, L"Los",
     60, 10, 40, 14},
    {kRadioA, ControlClass::Button, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 0, L"A",
     60, 30, 20, 10},
    {kRadioB, ControlClass::Button, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, L"B", 85, 30, 20,
     10},
    {kLabel, ControlClass::Static, WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP, 0, L"Größe:", 10, 50,
     30, 10},
    {kEdit, ControlClass::Edit, WS_CHILD | WS_VISIBLE | ES_RIGHT | WS_BORDER | WS_TABSTOP, 0, L"",
     45, 48, 30, 12},
    {kCombo, ControlClass::ComboBox, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, nullptr, 10, 65, 60,
     40},
    {kHidden, ControlClass::Static, WS_CHILD | SS_LEFT, 0, L"verborgen", 80, 65, 30, 10},
};

const DialogTemplate kDialog = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 120, 90, L"Probe", nullptr, 8, 0, 0, 1, kControls};

const IconResource& TestIcon() {
    // Built on the first call and kept until the program ends, so pointers to it stay valid and
    // repeated lookups give the same address.
    static const IconResource icon = [] {
        IconResource r;
        for (int size : {32, 16}) {
            IconImage image{size, size, 24, {}, {}, {}};
            for (int i = 0; i < size * size; ++i) {
                image.pixels.push_back(0x00FF8000);
                // Sets the mask in the leftmost column only: for size 16 at i = 0, 16, 32 and so
                // on.
                image.mask.push_back(i % size == 0);
            }
            r.images.push_back(image);
        }
        return r;
    }();
    return icon;
}

}  // namespace

// An unknown id gives null.
const DialogTemplate* FindDialogResource(UINT id) { return id == kTestDialog ? &kDialog : nullptr; }

const IconResource* FindIconResource(UINT id) { return id == kTestIcon ? &TestIcon() : nullptr; }
