#include "settings/settings_file.h"

#include "common/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kvelto
{

namespace
{

std::string reasonText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

class TFd
{
public:
    explicit TFd(int fd)
        : m_fd(fd)
    {
    }
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now, so that a failed close can be reported.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// Root may open any file; the owner's permission bits still say what the
// user meant, so they decide for everyone.
bool ownerMay(mode_t mode, mode_t bits)
{
    return (mode & bits) == bits;
}

ssize_t readFully(int fd, std::uint8_t *data, std::size_t size, int &err)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

std::string folderOf(const std::string &path)
{
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

TLoadResult loadSettings(const std::string &path)
{
    TLoadResult r;
    struct stat st = {};
    // A pipe or a device would hand out bytes that were never a record, or
    // none at all: such a file is not opened.
    TFd fd(openRegularFile(path, O_RDWR, &st));
    if (!fd.valid()) {
        const int err = errno;
        r.kind = err == ENOENT ? TLoadKind::Missing : TLoadKind::CannotOpen;
        r.reason = reasonText(err);
        return r;
    }
    if (!ownerMay(st.st_mode, S_IRUSR | S_IWUSR)) {
        r.kind = TLoadKind::CannotOpen;
        r.reason = reasonText(EACCES);
        return r;
    }
    TSettingsBytes bytes{};
    int err = 0;
    const ssize_t n = readFully(fd.get(), bytes.data(), bytes.size(), err);
    if (n < 0) {
        r.kind = TLoadKind::CannotOpen;
        r.reason = reasonText(err);
        return r;
    }
    r.length = static_cast<std::size_t>(n);
    r.record = decodeSettings(std::span<const std::uint8_t>(bytes).first(r.length));
    r.kind = r.length == SETTINGS_RECORD_SIZE ? TLoadKind::Loaded : TLoadKind::Short;
    return r;
}

TSettingsSave::TSettingsSave(std::string path, TSaveIo io)
    : m_path(std::move(path))
    , m_io(io)
{
    if (!m_io.write)
        m_io.write = ::write;
    if (!m_io.fsync)
        m_io.fsync = ::fsync;
}

TSettingsSave::~TSettingsSave()
{
    discard();
}

void TSettingsSave::discard()
{
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

TSaveResult TSettingsSave::write(const TSettingsRecord &record)
{
    discard();
    struct stat st = {};
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !ownerMay(st.st_mode, S_IWUSR))
        return {false, reasonText(EACCES)};

    std::vector<char> name(m_path.begin(), m_path.end());
    for (char c : std::string_view(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    TFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return {false, reasonText(errno)};
    m_temp = name.data();

    const auto fail = [this](int err) {
        discard();
        return TSaveResult{false, reasonText(err)};
    };
    // The password is in the file: owner only, whatever the umask says.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
        return fail(errno);

    const TSettingsBytes bytes = encodeSettings(record);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = m_io.write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (m_io.fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    return {true, {}};
}

TSaveResult TSettingsSave::commit()
{
    if (m_temp.empty())
        return {false, reasonText(EINVAL)};
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        const int err = errno;
        discard();
        return {false, reasonText(err)};
    }
    m_temp.clear();

    TFd folder(::open(folderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return {false, reasonText(errno)};
    // EINVAL: a file system that cannot sync a folder; nothing more to do.
    if (m_io.fsync(folder.get()) != 0 && errno != EINVAL)
        return {false, reasonText(errno)};
    return {true, {}};
}

TSaveResult saveSettings(const TSettingsRecord &record, const std::string &path, TSaveIo io)
{
    TSettingsSave save(path, io);
    TSaveResult r = save.write(record);
    return r.ok ? save.commit() : r;
}

} // namespace kvelto
