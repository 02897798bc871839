// Shared main of every test program: a private HOME and XDG folders per process, so tests can
// run in parallel and never touch the real home, and a Qt application on the offscreen platform.
#include "PrivateFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    const std::string root = tmk::test::makePrivateRoot();
    tmk::test::setPrivateFolders(root);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
