#pragma once
// --show-settings and --set: the settings file of the current folder read out
// and changed from the command line. Each returns the program's exit code.

#include <string>
#include <vector>

namespace kvelto::service
{

// 0 when printed; 1 when the file cannot be read or holds no whole record.
int showSettings();

// 0 when written; 2 when a value was refused (nothing written, every refusal
// told); 1 when the file cannot be read or replaced, a running Kvelto holds
// the folder, or the file belongs to another user.
int setSettings(const std::vector<std::string> &assignments);

} // namespace kvelto::service
