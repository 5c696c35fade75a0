#pragma once
// Port hardware kept in a 24-byte file (see PortImage for the layout), so a
// wiring board or any other program can hold the input lines and watch the
// outputs. The file is mapped shared: a change made by another program shows
// at the next register read, and no register access costs a system call.

#include "port_image.h"

#include <memory>
#include <string>

namespace lptio
{

class VirtualPortFile : public PortImage
{
public:
    // Opens the file for reading and writing, creating it formatted when it
    // is missing. A file of another size, or one that cannot be opened, is
    // left as it is: nullptr and a message naming the file and the reason.
    static std::unique_ptr<VirtualPortFile> Open(const std::string &path, std::string &error);

    ~VirtualPortFile();
    VirtualPortFile(const VirtualPortFile &) = delete;
    VirtualPortFile &operator=(const VirtualPortFile &) = delete;

    const std::string &Path() const { return FPath; }

private:
    VirtualPortFile(std::string path, std::uint8_t *mapping);

    std::string FPath;
    std::uint8_t *FMapping;
};

} // namespace lptio
