#pragma once
// Message boxes of a program that nobody watches: each box becomes one
// event-log line and one line on standard error (which the journal keeps),
// and returns at once as if OK had been pressed.

#include "seams.h"

namespace kvelto::service
{

class LoggedDialogs final : public Dialogs
{
public:
    // `owner` is the main window, whose log takes the line.
    void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;
};

} // namespace kvelto::service
