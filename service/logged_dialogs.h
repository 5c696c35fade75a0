#pragma once
// Message boxes of a program that nobody watches: each box becomes one
// event-log line (which reaches the journal as every line of a service does;
// standard error when there is no log yet), and returns at once as if OK
// had been pressed.

#include "panel/alarm_panel.h"
#include "panel/dialogs.h"

#include <QPointer>

namespace kvelto::service
{

class LoggedDialogs final : public Dialogs
{
public:
    // The panel whose log takes the lines; before its start-up runs.
    void attach(AlarmPanel &panel) { panel_ = &panel; }
    void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;

private:
    QPointer<AlarmPanel> panel_;
};

} // namespace kvelto::service
