#pragma once
// Small fixtures shared by the settings tests.

#include "settings/settings_record.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace kvelto::testing
{

// The record the window writes from its design values.
inline TSettingsRecord designRecord()
{
    TSettingsRecord r;
    r.FormLeft = 207;
    r.FormTop = 121;
    r.LptPort = "$278";
    r.TimeExit = "0 ";
    r.TimeAlarm = "5 ";
    r.TimeIn = "5 ";
    r.InpMode.fill(1);
    r.SavedState = 1;
    r.TestPhone = "(999)123-4567";
    r.Phone.fill("(   )   -    ");
    for (int e = 0; e < 3; ++e)
        r.SmsTo[e][0] = true;
    return r;
}

inline std::vector<std::uint8_t> bytesOf(const std::string &s)
{
    return {s.begin(), s.end()};
}

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir
{
public:
    TempDir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "kvelto-settings-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = name;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(
            m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

    // Names in the folder, to see that no stray file was left behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(m_path))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::filesystem::path m_path;
};

} // namespace kvelto::testing
