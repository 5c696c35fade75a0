#pragma once
// The window's controls that come in rows: the eight mode boxes, the five
// telephone fields and the grid of recipient boxes, in their numbering.

#include "ui_mainform.h"

#include <array>

namespace kvelto
{

// ModeIn2 ... ModeIn9: inputs 1..8.
inline std::array<QComboBox *, 8> modeBoxes(const Ui::TForm1 &ui)
{
    return {ui.ModeIn2, ui.ModeIn3, ui.ModeIn4, ui.ModeIn5, ui.ModeIn6, ui.ModeIn7, ui.ModeIn8, ui.ModeIn9};
}

// MaskEditPhone1 ... MaskEditPhone5.
inline std::array<TMaskEdit *, 5> phoneBoxes(const Ui::TForm1 &ui)
{
    return {ui.MaskEditPhone1, ui.MaskEditPhone2, ui.MaskEditPhone3, ui.MaskEditPhone4, ui.MaskEditPhone5};
}

// [event][phone]: CheckBox11 ... CheckBox45; events arming, disarming,
// alarm, alarm of an "Всегда" input.
inline std::array<std::array<QCheckBox *, 5>, 4> smsBoxes(const Ui::TForm1 &ui)
{
    return {{
        {ui.CheckBox11, ui.CheckBox12, ui.CheckBox13, ui.CheckBox14, ui.CheckBox15},
        {ui.CheckBox21, ui.CheckBox22, ui.CheckBox23, ui.CheckBox24, ui.CheckBox25},
        {ui.CheckBox31, ui.CheckBox32, ui.CheckBox33, ui.CheckBox34, ui.CheckBox35},
        {ui.CheckBox41, ui.CheckBox42, ui.CheckBox43, ui.CheckBox44, ui.CheckBox45},
    }};
}

} // namespace kvelto
