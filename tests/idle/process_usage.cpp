#include "process_usage.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace kvelto::idle
{

namespace
{

std::string readText(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The number after "key:" in a /proc status text; 0 when missing.
std::uint64_t statusField(const std::string &status, const std::string &key)
{
    const std::size_t at = status.find(key + ":");
    if (at == std::string::npos)
        return 0;
    return std::strtoull(status.c_str() + at + key.size() + 1, nullptr, 10);
}

bool readThread(const std::string &dir, pid_t tid, ThreadUsage &thread)
{
    const std::string schedstat = readText(dir + "/schedstat");
    const std::string status = readText(dir + "/status");
    if (schedstat.empty() || status.empty())
        return false;
    thread.tid = tid;
    thread.runNs = std::strtoull(schedstat.c_str(), nullptr, 10);
    thread.sleeps = statusField(status, "voluntary_ctxt_switches");
    thread.preemptions = statusField(status, "nonvoluntary_ctxt_switches");
    thread.name = readText(dir + "/comm");
    if (!thread.name.empty() && thread.name.back() == '\n')
        thread.name.pop_back();
    return true;
}

// utime + stime: fields 14 and 15 of /proc/PID/stat, counted after the
// name, which may hold blanks.
std::uint64_t processClockTicks(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            user = std::strtoull(field.c_str(), nullptr, 10);
        if (n == 15) {
            system = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    return user + system;
}

} // namespace

const ThreadUsage *ProcessUsage::thread(pid_t tid) const
{
    for (const ThreadUsage &t : threads)
        if (t.tid == tid)
            return &t;
    return nullptr;
}

bool readUsage(pid_t pid, ProcessUsage &usage)
{
    usage = {};
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = ::opendir(tasks.c_str());
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        ThreadUsage thread;
        if (tid > 0 && readThread(tasks + "/" + entry->d_name, tid, thread))
            usage.threads.push_back(thread);
    }
    ::closedir(dir);
    std::sort(usage.threads.begin(), usage.threads.end(),
        [](const ThreadUsage &a, const ThreadUsage &b) { return a.tid < b.tid; });
    usage.clockTicks = processClockTicks(pid);
    return !usage.threads.empty();
}

UsageBetween usageBetween(const ProcessUsage &before, const ProcessUsage &after)
{
    UsageBetween used;
    for (const ThreadUsage &t : after.threads) {
        const ThreadUsage *b = before.thread(t.tid);
        used.runNs += t.runNs - (b ? b->runNs : 0);
        used.sleeps += t.sleeps - (b ? b->sleeps : 0);
        used.preemptions += t.preemptions - (b ? b->preemptions : 0);
    }
    used.threadsKept = before.threads.size() == after.threads.size();
    for (const ThreadUsage &t : before.threads)
        used.threadsKept = used.threadsKept && after.thread(t.tid);
    return used;
}

} // namespace kvelto::idle
