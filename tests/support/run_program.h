#pragma once
// Running a built program to its end and reading back what it said.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kvelto::testing
{

struct CommandOutcome {
    int exitCode = -1;
    QString out;
    QString errors;
};

// Runs `program` with these arguments in `folder`, at most a minute.
inline CommandOutcome runCommand(const QString &program, const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    CommandOutcome outcome;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end by itself";
        return outcome;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

} // namespace kvelto::testing
