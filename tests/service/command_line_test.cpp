// The command line: what each form of it asks for, and what is refused.
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvelto::service;

namespace
{

ParsedOptions parse(std::vector<const char *> args)
{
    args.insert(args.begin(), "kvelto");
    return parseCommandLine(int(args.size()), args.data());
}

TEST(CommandLine, EachFormSaysWhatItAsksFor)
{
    const ParsedOptions none = parse({});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.options.service);
    EXPECT_TRUE(none.options.dir.empty());

    const ParsedOptions service = parse({"--service", "--dir", "/var/lib/kvelto", "--virtual-port=p.bin"});
    ASSERT_TRUE(service.ok()) << service.error;
    EXPECT_TRUE(service.options.service);
    EXPECT_EQ(service.options.dir, "/var/lib/kvelto");
    EXPECT_EQ(service.options.virtualPort, "p.bin");

    const ParsedOptions show = parse({"--dir=d", "--show-settings"});
    ASSERT_TRUE(show.ok()) << show.error;
    EXPECT_TRUE(show.options.showSettings);
    EXPECT_EQ(show.options.dir, "d");

    // Every argument after --set up to the next option, values with spaces
    // and further '=' included.
    const ParsedOptions set
        = parse({"--set", "Login=a b", "Password=x=y", "--dir", "d", "--set", "TimeIn=5"});
    ASSERT_TRUE(set.ok()) << set.error;
    EXPECT_EQ(set.options.assignments, (std::vector<std::string>{"Login=a b", "Password=x=y", "TimeIn=5"}));
    EXPECT_EQ(set.options.dir, "d");

    EXPECT_TRUE(parse({"--help", "--bogus"}).options.help);
    const ParsedOptions version = parse({"--version"});
    ASSERT_TRUE(version.ok()) << version.error;
    EXPECT_TRUE(version.options.version);
}

TEST(CommandLine, RefusesWhatCannotBeMeant)
{
    const std::vector<std::vector<const char *>> cases = {
        {"--bogus"},
        {"port.bin"},
        {"-service"},
        {"--virtual-port"},
        {"--virtual-port="},
        {"--virtual-port", "a.bin", "--virtual-port", "b.bin"},
        {"--dir"},
        {"--dir="},
        {"--dir", "a", "--dir=b"},
        {"--dir", "a", "--user-dir"},
        {"--directory", "a"},
        {"--set"},
        {"--set", "--service"},
        {"--set", "Login"},
        {"--set", "Login=a", "--show-settings"},
        {"--service", "--show-settings"},
        {"--virtual-port", "p.bin", "--set", "Login=a"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const char *arg : args)
            line += std::string(arg) + ' ';
        EXPECT_FALSE(parse(args).ok()) << line;
    }
}

TEST(CommandLine, TheUsageIsOneLineAndTheHelpNamesEveryOption)
{
    const std::string usage = usageLine("kvelto");
    EXPECT_EQ(usage.rfind("usage: kvelto ", 0), 0u);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 1);
    const std::string help = helpText("kvelto");
    EXPECT_EQ(help.rfind(usage, 0), 0u);
    for (const char *option : {"--service", "--dir DIR", "--virtual-port FILE", "--show-settings",
             "--set NAME=VALUE...", "--version", "--help"})
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
}

} // namespace
