#pragma once
// The daily message and the trouble reports as the program wires them: from
// Environment::attach.

#include "kvelto_conf.h"
#include "seams.h"

class TForm1;

namespace kvelto::reports
{

// Both live as long as the window.
void attachReports(TForm1 &form, const KveltoConf &conf, Clock &clock);

} // namespace kvelto::reports
