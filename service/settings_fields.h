#pragma once
// The fields of Kvelto.ini by name, for a service that has no window to edit
// them in: read out as NAME=VALUE text, and changed one by one with each
// value checked as the window would take it. A change touches the bytes of
// its own field only.

#include "settings/settings_record.h"

#include <QString>
#include <QStringList>

namespace kvelto::service
{

// Every field a person sets, as NAME=VALUE lines in the order of the record;
// the password as one '*' per character. Each line, the password's aside,
// is taken back by setField unchanged when its value is one the window offers.
QStringList showFields(const TSettingsBytes &bytes);

// Checks `value` for the field `name` and writes it into `bytes`. Returns why
// it was refused, empty when it was taken; a refusal leaves `bytes` as they
// were.
QString setField(TSettingsBytes &bytes, const QString &name, const QString &value);

// The record the window saves from its design values, at the design position.
TSettingsBytes designBytes();

} // namespace kvelto::service
