#pragma once
// The window's controls, for tests that click and type as a user does.
// Features never see them.

#include "app/mainform.h"
#include "support/window_access.h"
#include "ui_mainform.h"

namespace kvelto::testing
{

struct WindowAccess {
    static Ui::TForm1 *controls(const TForm1 &form) { return form.form(); }
};

inline Ui::TForm1 *controlsOf(const TForm1 &form)
{
    return WindowAccess::controls(form);
}

} // namespace kvelto::testing
