// One QApplication for a whole test program; widgets are tested headless.
#include "eventloop/poll_dispatcher.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // KVELTO_TEST_LOOP=poll: the main thread on the service mode's loop.
    if (qgetenv("KVELTO_TEST_LOOP") == "poll")
        QCoreApplication::setEventDispatcher(new kvelto::eventloop::PollDispatcher);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
