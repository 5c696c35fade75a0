#pragma once
// Moving the settings between the record and the window's controls. Kept
// apart from TForm1 so that the load can be driven on a bare Ui (the fuzzer
// does) without the port, the log or the timer.

#include "settings/settings_record.h"

#include <QtGlobal>

class QWidget;

namespace Ui
{
class TForm1;
}

namespace kvelto
{

// The load: window position, port, delays, account, modes, telephones and the
// seventeen check boxes that are read back, in that order. Any record is
// taken; values outside the lists are shown as they are, unknown mode codes
// as "Вход".
void settingsToControls(const TSettingsRecord &record, Ui::TForm1 &ui, QWidget &window);

// The button save: every field bound to a control, and the state. The window
// position, Reserved and Pad keep what the record holds.
void controlsToSettings(const Ui::TForm1 &ui, quint8 securityState, TSettingsRecord &record);

} // namespace kvelto
