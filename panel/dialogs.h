#pragma once
// The message boxes the window shows. The program shows real ones, a
// service turns them into log lines, tests record them.

#include <QString>

class QWidget;

namespace kvelto
{

// Every box the program shows has the single button OK.
enum class BoxKind { Error, Warning, Information };

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // Returns when the user has pressed OK.
    virtual void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) = 0;
};

} // namespace kvelto
