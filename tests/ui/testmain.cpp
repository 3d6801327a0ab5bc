// main() of the widget tests: the program's own application object, offscreen
// unless a platform was chosen (test discovery runs this without a display).

#include "ui/application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    qx::QxApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
