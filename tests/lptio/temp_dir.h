#pragma once
// A fresh folder under the system's temporary folder, removed afterwards.

#include <filesystem>
#include <string>

#include <stdlib.h>

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lptio-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string operator/(const std::string &name) const { return FPath + "/" + name; }
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};
