// Main of the widget tests: the private folders of every test program, and a QApplication on the
// offscreen platform, since widgets need one.
#include "support/PrivateFolders.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const std::string root = tmk::test::makePrivateRoot();
    tmk::test::setPrivateFolders(root);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
