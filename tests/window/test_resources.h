/*
 * Names the ids shared by the templates, the resource lookups and the tests; control ids must stay
 * distinct within the dialog.
 */
#pragma once

#include "platform/window/dialog_template.h"

inline constexpr UINT kTestDialog = 200;
inline constexpr UINT kTestIcon = 300;
inline constexpr int kPicture = 10;
inline constexpr int kButton = 11;
inline constexpr int kRadioA = 12;
inline constexpr int kRadioB = 13;
inline constexpr int kLabel = 14;
inline constexpr int kEdit = 15;
inline constexpr int kCombo = 16;
inline constexpr int kHidden = 17;
