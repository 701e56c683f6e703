// The entry point of the whole-application tests: a QApplication whose windows draw with
// OpenGL 3.3 core.

#include "AppTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    lumavue::testing::useOpenGL33CoreByDefault();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
