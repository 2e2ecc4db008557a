/*
 * Routes the messages of the test picture and dialog to handlers that paint or record them.
 */
#include "tests/window/test_dialog.h"

BEGIN_MESSAGE_MAP(TestPicture, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(kButton, &TestDialog::OnButton)
ON_BN_CLICKED(kRadioA, &TestDialog::OnRadioA)
ON_MESSAGE(kPosted, &TestDialog::OnPosted)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()
